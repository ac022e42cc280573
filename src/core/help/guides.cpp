// The two pages of the user guide. They share one style sheet (light, and dark
// when the browser prefers it) and are put together once, on first use.
#include <string>
#include <string_view>

#include "core/help/help_page.h"

namespace vorn::help {

namespace {

// The literal brings its own <style> tags and is placed inside the head. Colours are set once as
// variables on :root, and the rules below refer to them by name. The dark block redefines the same
// seven names and has to stay after the light one: both selectors weigh the same, so the later one
// wins. A new colour needs a value in both blocks, or dark mode shows the light one. Fonts come
// from the reader's system and nothing is loaded by URL, so the page renders without a network.
constexpr std::string_view kStyle = R"css(<style>
:root { --bg: #ffffff; --text: #1c1f24; --muted: #5c6570; --rule: #e2e6ea; --accent: #c8102e; --card: #f6f8fa; --code: #eef1f4; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #14171a; --text: #e6e9ec; --muted: #9aa4ae; --rule: #2a2f35; --accent: #ff6b6b; --card: #1b1f24; --code: #22272d; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; font-size: 16px; line-height: 1.6; }
main { max-width: 860px; margin: 0 auto; padding: 24px 20px 48px; }
header { border-bottom: 3px solid var(--accent); margin-bottom: 24px; }
h1 { margin: 0 0 4px; font-size: 30px; }
header p { margin: 0 0 12px; color: var(--muted); }
h2 { margin-top: 36px; padding-bottom: 4px; border-bottom: 1px solid var(--rule); font-size: 22px; }
a { color: var(--accent); }
nav { background: var(--card); border: 1px solid var(--rule); border-radius: 8px; padding: 12px 20px; }
nav ol { columns: 2; column-gap: 32px; margin: 0; padding-left: 20px; }
table { width: 100%; border-collapse: collapse; margin: 12px 0; }
th, td { text-align: left; padding: 6px 10px; border-bottom: 1px solid var(--rule); vertical-align: top; }
th { color: var(--muted); font-weight: 600; }
code, kbd { font-family: ui-monospace, "Geist Mono", Menlo, Consolas, monospace; font-size: 14px; background: var(--code); border-radius: 4px; padding: 1px 5px; }
.tag { color: var(--accent); border: 1px solid var(--accent); border-radius: 10px; padding: 0 8px; font-size: 13px; }
.note { color: var(--muted); }
footer { margin-top: 48px; padding-top: 12px; border-top: 1px solid var(--rule); color: var(--muted); font-size: 14px; }
</style>
)css";

// Stops before the closing head tag on purpose: the style sheet is inserted next, and the body
// literal closes the head. The doctype comes first so that browsers use standards mode. The
// charset line stands ahead of the title because browsers look for it near the start of the file,
// within the first 1024 bytes. The accented letters are passed on as the literal's raw bytes, so
// this source has to be compiled with UTF-8 strings to match the declared charset.
constexpr std::string_view kFrHead = R"html(<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VornViewer — Guide d'utilisation</title>
)html";

// Begins by closing the head that the previous two pieces left open. The contents list links to
// #s1 through #s15, and each heading carries the matching id. The list numbers itself, but the
// numbers in the headings are typed, so inserting a section means renumbering the ids, links and
// headings after it, here and in the English text. Menu and button names are plain text, not taken
// from the program's own strings, and have to be edited when a menu is renamed. A literal
// ampersand is written as an entity because this is HTML.
constexpr std::string_view kFrBody = R"html(</head>
<body>
<main>
<header>
<h1>VornViewer — Guide d'utilisation</h1>
<p>Visualiseur natif de télémétrie : enregistreur Vorn3D, Cosworth Pi, Pi Toolbox, WinTAX, MoTeC, vidéos GoPro et VBOX.</p>
</header>
<nav>
<ol>
<li><a href="#s1">Présentation</a></li>
<li><a href="#s2">Ouvrir un fichier</a></li>
<li><a href="#s3">Formats reconnus</a></li>
<li><a href="#s4">L'interface</a></li>
<li><a href="#s5">Panneau des canaux</a></li>
<li><a href="#s6">Fenêtres de courbes</a></li>
<li><a href="#s7">Curseur &amp; zoom liés</a></li>
<li><a href="#s8">Carte GPS</a></li>
<li><a href="#s9">Instruments &amp; analyses</a></li>
<li><a href="#s10">Tours (laps)</a></li>
<li><a href="#s11">Mode comparaison</a></li>
<li><a href="#s12">Calibration &amp; canaux virtuels</a></li>
<li><a href="#s13">Fusion GNSS/INS</a></li>
<li><a href="#s14">Affichage &amp; disposition</a></li>
<li><a href="#s15">Raccourcis</a></li>
</ol>
</nav>

<h2 id="s1">1. Présentation</h2>
<p>VornViewer ouvre les enregistrements de roulage et d'essais de véhicules, en trace les canaux dans des fenêtres liées et aide à les analyser : tours, comparaison, carte, canaux calculés. Tout se passe sur votre machine ; seules les cartes et quelques services nommés dans « À propos » passent par le réseau.</p>

<h2 id="s2">2. Ouvrir un fichier</h2>
<p><b>Fichier → Ouvrir fichier…</b> choisit un enregistrement ; le dernier fichier ouvert revient au démarrage s'il existe encore. <b>Fichier → Importer vidéo (GoPro / VBOX)…</b> ajoute une vidéo et sa télémétrie. Un fichier illisible ou tronqué donne un message clair dans la barre d'état, et l'enregistrement ouvert reste tel quel.</p>

<h2 id="s3">3. Formats reconnus</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Remarques</th></tr>
<tr><td><code>.csv</code></td><td>Enregistreur Vorn3D</td><td>IMU et GPS vers 100 Hz, horodatage absolu</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth Pi</td><td>Plusieurs fréquences ; calibrations et GPS décodés</td></tr>
<tr><td><code>.mat</code> / <code>.zip</code></td><td>Export Pi Toolbox</td><td>Le zip est reconnu par son contenu</td></tr>
<tr><td><code>.zip</code> / <code>.ztx</code></td><td>Run WinTAX</td><td>Segments raboutés, fréquences natives gardées</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>Unités lues dans le fichier, <code>.ldx</code> facultatif</td></tr>
<tr><td><code>.qvr</code></td><td>Sauvegarde VornViewer</td><td>Données, découpe des tours et alias dans un format compact</td></tr>
</table>

<h2 id="s4">4. L'interface</h2>
<p>En haut, la barre de menus (Fichier, Séance, Canaux, Fenêtres, Outils, Affichage, Aide), le sélecteur <span class="tag">Brut</span> / <span class="tag">Comparaison</span> et la bande des tours. À gauche, le panneau des canaux ; au centre, les fenêtres de courbes et la carte, rangées en onglets ; en bas, la barre d'état, qui affiche les résultats et les erreurs.</p>

<h2 id="s5">5. Panneau des canaux</h2>
<p>La liste des canaux de l'enregistrement, avec recherche et tri. Un double clic ouvre le canal dans une nouvelle fenêtre de courbes ; un glisser-déposer l'ajoute à une fenêtre ouverte.</p>

<h2 id="s6">6. Fenêtres de courbes</h2>
<p>Chaque fenêtre trace un ou plusieurs canaux en fonction du temps (ou de la distance en comparaison), ou l'un contre l'autre en graphe XY. Le clic droit ouvre le menu de réglages de la courbe : couleur, échelle, filtre, unité.</p>

<h2 id="s7">7. Curseur &amp; zoom liés</h2>
<p>Toutes les fenêtres partagent le curseur et l'axe du temps : un zoom à la molette, centré sur le curseur, s'applique partout, et la valeur de chaque canal au curseur s'affiche dans sa légende.</p>

<h2 id="s8">8. Carte GPS</h2>
<p>Quand l'enregistrement a des positions GPS, <b>Fenêtres</b> ouvre la carte de la trajectoire sur un fond OpenStreetMap ou une imagerie aérienne ; le point du curseur y suit les courbes.</p>

<h2 id="s9">9. Instruments &amp; analyses</h2>
<p>Compteurs, diagramme G-G et autres instruments suivent le curseur. Le menu <b>Canaux</b> calcule la distance, les accélérations GPS, le delta-temps et les canaux de dynamique du véhicule ; le régime moteur peut être estimé à partir du son de la vidéo.</p>
<p><b>Outils → Studio vidéo…</b> pose sur la vidéo de la séance des cadrans, des chiffres, le diagramme G-G, le plan du circuit et des vues 360. À gauche, l'éditeur : mises en page nommées, réglages et portée de l'export (film entier ou tours cochés), canaux ajoutés à la télémétrie GoPro, éléments et leurs propriétés ; au centre, l'aperçu (glisser pour déplacer, coin bas droit pour redimensionner) ; en bas, <b>Exporter…</b> réencode la vidéo avec ses incrustations et suit l'avancement.</p>

<h2 id="s10">10. Tours (laps)</h2>
<p><b>Séance → Laps (découpe)…</b> découpe l'enregistrement au curseur, sur un seuil d'un canal ou sur une porte GPS. En mode découpe, placez le curseur, <kbd>L</kbd> marque une coupe, <kbd>Entrée</kbd> valide, <kbd>Échap</kbd> annule. Les circuits connus sont reconnus au chargement.</p>

<h2 id="s11">11. Mode comparaison</h2>
<p>Le mode comparaison superpose des tours et des fichiers, chacun dans sa couleur, sur un axe de distance commun ; le delta-temps montre où le temps se gagne ou se perd.</p>

<h2 id="s12">12. Calibration &amp; canaux virtuels</h2>
<p>Un canal virtuel se définit par une formule sur les autres canaux ; les alias donnent un nom commun aux canaux de sources différentes, et le profil véhicule (masse, empattement, voie, centre de gravité) alimente les canaux d'adhérence et de charge.</p>

<h2 id="s13">13. Fusion GNSS/INS</h2>
<p>La fusion combine le GPS et la centrale inertielle pour une trajectoire et une vitesse plus régulières que le GPS seul ; elle se règle depuis le menu <b>Canaux</b>.</p>

<h2 id="s14">14. Affichage &amp; disposition</h2>
<p><b>Affichage</b> choisit le thème (nuit ou papier), la langue et la taille de l'interface ; les fenêtres se rangent en tuiles ou flottent librement, et la disposition de chaque onglet est gardée.</p>

<h2 id="s15">15. Raccourcis</h2>
<table>
<tr><th>Action</th><th>Touche</th></tr>
<tr><td>Poser une borne de tour en mode découpe</td><td><kbd>L</kbd></td></tr>
<tr><td>Valider la découpe</td><td><kbd>Entrée</kbd></td></tr>
<tr><td>Annuler la découpe</td><td><kbd>Esc</kbd></td></tr>
<tr><td>Zoom temporel centré sur le curseur</td><td>Molette</td></tr>
<tr><td>Menu de réglages d'une courbe</td><td>Clic droit</td></tr>
<tr><td>Palette de commandes</td><td><kbd>Ctrl</kbd>+<kbd>K</kbd></td></tr>
</table>

<footer>
Aide intégrée à VornViewer, sans accès au réseau. English version: choose <b>Affichage → Langue → English</b>, then <b>Help → User guide</b>.
</footer>
</main>
</body>
</html>
)html";

// Differs from the French head in the lang attribute and the title alone, and likewise leaves the
// head open for the style sheet. The lang value tells browsers and screen readers which language
// to hyphenate and pronounce, so it must agree with the body it is joined to. Any other tag added
// to one head, such as another meta line, belongs in both.
constexpr std::string_view kEnHead = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VornViewer — User guide</title>
)html";

// Mirrors the French body section by section, with the same ids, so a fragment such as #s8 leads
// to the GPS map in either language. Nothing checks that the two texts agree; a format, shortcut
// or menu changed in one has to be changed by hand in the other. The footer tells a reader who
// landed on the wrong language how to switch. Its first menu path uses the labels shown before the
// switch, Display → Language, and its second those shown after it, Aide → Guide d'utilisation. The
// French footer does the same the other way round.
constexpr std::string_view kEnBody = R"html(</head>
<body>
<main>
<header>
<h1>VornViewer — User guide</h1>
<p>A native telemetry viewer: Vorn3D logger, Cosworth Pi, Pi Toolbox, WinTAX, MoTeC, GoPro and VBOX videos.</p>
</header>
<nav>
<ol>
<li><a href="#s1">Overview</a></li>
<li><a href="#s2">Opening a file</a></li>
<li><a href="#s3">Supported formats</a></li>
<li><a href="#s4">The interface</a></li>
<li><a href="#s5">Channel panel</a></li>
<li><a href="#s6">Curve windows</a></li>
<li><a href="#s7">Linked cursor &amp; zoom</a></li>
<li><a href="#s8">GPS map</a></li>
<li><a href="#s9">Instruments &amp; analysis</a></li>
<li><a href="#s10">Laps</a></li>
<li><a href="#s11">Compare mode</a></li>
<li><a href="#s12">Calibration &amp; virtual channels</a></li>
<li><a href="#s13">GNSS/INS fusion</a></li>
<li><a href="#s14">Display &amp; layout</a></li>
<li><a href="#s15">Shortcuts</a></li>
</ol>
</nav>

<h2 id="s1">1. Overview</h2>
<p>VornViewer opens track-session and vehicle-test recordings, plots their channels in linked windows and helps you analyse them: laps, comparison, map, computed channels. Everything runs on your machine; only the maps and the few services named in "About" use the network.</p>

<h2 id="s2">2. Opening a file</h2>
<p><b>File → Open file…</b> picks a recording; the last file opened comes back at start-up while it still exists. <b>File → Import video (GoPro / VBOX)…</b> adds a video and its telemetry. An unreadable or truncated file gives a clear message in the status bar, and the open recording stays as it was.</p>

<h2 id="s3">3. Supported formats</h2>
<table>
<tr><th>Extension</th><th>Source</th><th>Notes</th></tr>
<tr><td><code>.csv</code></td><td>Vorn3D logger</td><td>IMU and GPS at about 100 Hz, absolute time stamps</td></tr>
<tr><td><code>.pds</code></td><td>Cosworth Pi</td><td>Several rates; calibrations and GPS decoded</td></tr>
<tr><td><code>.mat</code> / <code>.zip</code></td><td>Pi Toolbox export</td><td>The zip is recognised by its content</td></tr>
<tr><td><code>.zip</code> / <code>.ztx</code></td><td>WinTAX run</td><td>Segments stitched, native rates kept</td></tr>
<tr><td><code>.ld</code></td><td>MoTeC</td><td>Units read from the file, <code>.ldx</code> optional</td></tr>
<tr><td><code>.qvr</code></td><td>VornViewer save</td><td>Data, lap split and aliases in a compact format</td></tr>
</table>

<h2 id="s4">4. The interface</h2>
<p>At the top, the menu bar (File, Session, Channels, Windows, Tools, Display, Help), the <span class="tag">Raw</span> / <span class="tag">Compare</span> switch and the lap strip. On the left, the channel panel; in the middle, the curve windows and the map, arranged in tabs; at the bottom, the status bar with results and errors.</p>

<h2 id="s5">5. Channel panel</h2>
<p>The recording's channels, with search and sorting. A double click opens a channel in a new curve window; drag and drop adds it to an open window.</p>

<h2 id="s6">6. Curve windows</h2>
<p>Each window plots one or more channels against time (or distance in comparison), or one against another in an XY graph. A right click opens the curve settings menu: colour, scale, filter, unit.</p>

<h2 id="s7">7. Linked cursor &amp; zoom</h2>
<p>All windows share the cursor and the time axis: a wheel zoom, centred on the cursor, applies everywhere, and each channel's value at the cursor shows in its legend.</p>

<h2 id="s8">8. GPS map</h2>
<p>When the recording has GPS positions, <b>Windows</b> opens the map of the path over OpenStreetMap or aerial imagery; the cursor's point follows the curves.</p>

<h2 id="s9">9. Instruments &amp; analysis</h2>
<p>Gauges, the G-G diagram and other instruments follow the cursor. The <b>Channels</b> menu computes distance, GPS accelerations, delta time and vehicle-dynamics channels; engine speed can be estimated from the video's sound.</p>
<p><b>Tools → Video studio…</b> lays gauges, digits, the G-G diagram, the track map and 360 views over the session's video. On the left, the editor: named layouts, export settings and range (whole video or ticked laps), channels added to the GoPro telemetry, elements and their properties; in the middle, the preview (drag to move, bottom-right corner to resize); at the bottom, <b>Export…</b> re-encodes the video with its overlays and follows the progress.</p>

<h2 id="s10">10. Laps</h2>
<p><b>Session → Laps (split)…</b> splits the recording at the cursor, on a channel threshold or at a GPS gate. In split mode, place the cursor, <kbd>L</kbd> marks a cut, <kbd>Enter</kbd> confirms, <kbd>Esc</kbd> cancels. Known circuits are recognised on load.</p>

<h2 id="s11">11. Compare mode</h2>
<p>Compare mode overlays laps and files, each in its own colour, on a shared distance axis; delta time shows where time is gained or lost.</p>

<h2 id="s12">12. Calibration &amp; virtual channels</h2>
<p>A virtual channel is a formula over the other channels; aliases give one name to channels from different sources, and the vehicle profile (mass, wheelbase, track, centre of gravity) feeds the grip and wheel-load channels.</p>

<h2 id="s13">13. GNSS/INS fusion</h2>
<p>Fusion combines GPS and the inertial unit into a path and speed smoother than GPS alone; it is set up from the <b>Channels</b> menu.</p>

<h2 id="s14">14. Display &amp; layout</h2>
<p><b>Display</b> picks the theme (night or paper), the language and the interface size; windows tile or float freely, and each tab keeps its layout.</p>

<h2 id="s15">15. Shortcuts</h2>
<table>
<tr><th>Action</th><th>Key</th></tr>
<tr><td>Place a lap bound in cut mode</td><td><kbd>L</kbd></td></tr>
<tr><td>Confirm the split</td><td><kbd>Enter</kbd></td></tr>
<tr><td>Cancel the split</td><td><kbd>Esc</kbd></td></tr>
<tr><td>Time zoom centred on the cursor</td><td>Wheel</td></tr>
<tr><td>Curve settings menu</td><td>Right click</td></tr>
<tr><td>Command palette</td><td><kbd>Ctrl</kbd>+<kbd>K</kbd></td></tr>
</table>

<footer>
VornViewer's built-in help, with no network access. Version en français : choisissez <b>Display → Language → Français</b>, puis <b>Aide → Guide d'utilisation</b>.
</footer>
</main>
</body>
</html>
)html";

// Joins the three pieces into one complete document. They form valid HTML in this order alone: the
// head ends after the title, the style sheet follows while the head is still open, and the body
// starts with the closing head tag. Both arguments must be in the same language, which the
// function cannot check. The result owns its text, so the views passed in are not needed
// afterwards.
std::string page(std::string_view head, std::string_view body) {
    std::string out;
    // Reserves the exact final length, so the three appends below fill one allocation and the
    // growing text is not copied along the way. A fourth piece would have to be added to this sum
    // as well; leaving it out would cost a reallocation, not correctness.
    out.reserve(head.size() + kStyle.size() + body.size());
    // No separator is added, since each literal ends with its own line break: the title line, then
    // the style block, then the closing head tag each start on a fresh line.
    out.append(head).append(kStyle).append(body);
    return out;
}

} // namespace

// Returns a view into a string that lives until the program shuts down, so callers may keep it
// without copying and must not try to free it. Repeated calls for one language give the same
// memory. The one time to avoid is shutdown itself: the destructor of another static object could
// run after these strings are gone.
std::string_view help_document(bool english) {
    // Local statics are built during the first call, and the language guarantees that this happens
    // once even when several threads arrive together. That first call builds both pages, whichever
    // language it asks for, and later calls just choose between them. The literals are constexpr,
    // so they are ready even if the call comes from another file's static initialiser.
    static const std::string fr = page(kFrHead, kFrBody);
    static const std::string en = page(kEnHead, kEnBody);
    // Both operands are const std::string objects, so the conditional yields the chosen static
    // itself and the view points at it. If one operand had another type, for example a string
    // literal, the expression would create a temporary string and the returned view would dangle.
    return english ? en : fr;
}

} // namespace vorn::help
