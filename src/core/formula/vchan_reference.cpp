/*
 * Holds the bilingual help on the formula language and searches it. Each row gives what to type, a
 * French and an English description, and a sample formula; rows are grouped in tables, and one
 * section list ties the tables to their titles. The filter works on one set of rows at a time and
 * returns pointers to the rows it was given. The data is constant and lives as long as the
 * program, so nothing has to be freed. The texts describe what the lexer and parser accept and
 * need changing along with them.
 */
#include "core/formula/vchan_reference.h"

#include "core/text_case.h"

namespace vorn {
namespace {

// A bare name ends at the first character that is not a letter, a digit, `_` or `.`, so `Speed FL`
// without brackets would be read as two names in a row, which the parser refuses. Case is ignored
// only when no channel matches exactly.
constexpr ReferenceRow kReferencing[] = {
    {"nom_canal", "Nom exact du canal (insensible \u00e0 la casse).", "Exact channel name (case-insensitive).",
     "acc_x * 2"},
    {"[nom avec espaces]", "Entre crochets si le nom contient des espaces ou des symboles (fr\u00e9quent en PDS).",
     "In brackets if the name has spaces or symbols (common in PDS).", "[Speed FL] * 3.6"},
};

// resolve_name tries these once no channel matches, so a channel called `time` takes the place of
// the built-in one. The French descriptions use a decimal comma, but formulas need a dot, because
// the lexer makes the comma a symbol of its own between arguments.
constexpr ReferenceRow kConstants[] = {
    {"pi", "\u03c0 \u2248 3,14159265.", "\u03c0 \u2248 3.14159265.", "sin(pi / 2)"},
    {"e", "Base du logarithme n\u00e9p\u00e9rien \u2248 2,71828.", "Base of the natural logarithm \u2248 2.71828.",
     "ln(e)"},
    {"g", "Acc\u00e9l\u00e9ration de la pesanteur, 9,80665 m/s\u00b2.", "Standard gravity, 9.80665 m/s\u00b2.",
     "acc_x * g"},
    {"time (ou t)", "Temps courant, en secondes (base de temps du canal ma\u00eetre de la formule).",
     "Current time, in seconds (formula's master channel time base).", "sin(2 * pi * time)"},
};

// The rows are not in order of precedence. In `gps_valid && (gps_hdop < 2)` the parentheses change
// nothing: the parser binds `<` tighter than `&&` and builds the same tree without them.
constexpr ReferenceRow kOperators[] = {
    {"+  -  *  /  %", "Addition, soustraction, multiplication, division, modulo.",
     "Addition, subtraction, multiplication, division, modulo.", "acc_x * 2 + 1"},
    {"^", "Puissance, associative \u00e0 droite (2^3^2 = 2^9).", "Power, right-associative (2^3^2 = 2^9).", "v ^ 2"},
    {"- x", "N\u00e9gation unaire.", "Unary negation.", "-acc_x"},
    {"<  <=  >  >=  ==  !=", "Comparaisons : renvoient 1 (vrai) ou 0 (faux).",
     "Comparisons: return 1 (true) or 0 (false).", "gps_speed_kmh > 100"},
    {"&&  ||  !", "ET, OU, NON logiques (0 = faux, tout le reste = vrai).",
     "Logical AND, OR, NOT (0 = false, anything else = true).", "gps_valid && (gps_hdop < 2)"},
};

// One row may cover several functions. Each must also stand in the parser's kFunctions with the
// same argument count, or typing it gives an error. Dividing by 100, rounding and multiplying back
// gives steps of 100: an rpm of 3270 becomes 33 * 100 = 3300.
constexpr ReferenceRow kMath[] = {
    {"abs(x)", "Valeur absolue.", "Absolute value.", "abs(acc_y)"},
    {"sqrt(x)", "Racine carr\u00e9e.", "Square root.", "sqrt(acc_x^2 + acc_y^2)"},
    {"exp(x)", "Exponentielle, e^x.", "Exponential, e^x.", "exp(-time / 5)"},
    {"ln(x)", "Logarithme n\u00e9p\u00e9rien.", "Natural logarithm.", "ln(rpm)"},
    {"log10(x) / log(x)", "Logarithme d\u00e9cimal (les deux noms sont \u00e9quivalents).",
     "Base-10 logarithm (both names are equivalent).", "log10(power_w)"},
    {"pow(a, b)", "a \u00e9lev\u00e9 \u00e0 la puissance b (\u00e9quivalent \u00e0 a^b).",
     "a raised to the power b (equivalent to a^b).", "pow(v, 2)"},
    {"min(a, b) / max(a, b)", "Minimum / maximum des deux valeurs.", "Minimum / maximum of the two values.",
     "min(gps_speed_kmh, 200)"},
    {"floor(x) / ceil(x) / round(x)", "Arrondi vers le bas / vers le haut / au plus proche.",
     "Round down / up / to nearest.", "round(rpm / 100) * 100"},
    {"sign(x)", "Signe : -1, 0 ou 1.", "Sign: -1, 0, or 1.", "sign(acc_lat)"},
};

// Angles are in radians, so degrees pass through `rad` on the way in and `deg` on the way out:
// `deg(atan2(1, 1))` is 45. The y argument comes first; swapped, the point x = 1, y = 0 would give
// 90 degrees instead of 0.
constexpr ReferenceRow kTrigonometry[] = {
    {"sin(x) / cos(x) / tan(x)", "Sinus, cosinus, tangente \u2014 angle x en radians.",
     "Sine, cosine, tangent \u2014 angle x in radians.", "sin(rad(fused_yaw))"},
    {"asin(x) / acos(x) / atan(x)", "Fonctions trigonom\u00e9triques inverses, r\u00e9sultat en radians.",
     "Inverse trigonometric functions, result in radians.", "deg(atan(acc_y / acc_z))"},
    {"atan2(y, x)", "Angle (radians) du point (x, y), tient compte du quadrant.",
     "Angle (radians) of the point (x, y), quadrant-aware.", "deg(atan2(acc_y, acc_x))"},
    {"deg(x) / rad(x)", "Conversion radians \u2192 degr\u00e9s / degr\u00e9s \u2192 radians.",
     "Conversion radians \u2192 degrees / degrees \u2192 radians.", "deg(fused_roll_rad)"},
};

// Dividing by 3.6 turns km/h into m/s (90 becomes 25), so the derivative comes out in m/s² and the
// integral in metres. Adjacent string literals join into one field: the space ending a piece keeps
// the words apart, and a comma between two pieces would push the rest into the next field.
constexpr ReferenceRow kSignal[] = {
    {"deriv(x)", "D\u00e9riv\u00e9e par rapport au temps (diff\u00e9rence centr\u00e9e), en unit\u00e9s/s.",
     "Time derivative (centered difference), in units/s.", "deriv(gps_speed_kmh / 3.6)"},
    {"integ(x)", "Int\u00e9grale cumul\u00e9e depuis le d\u00e9but de la capture (m\u00e9thode des trap\u00e8zes).",
     "Cumulative integral from the start of the capture (trapezoidal method).", "integ(fused_speed / 3.6)"},
    {"lag(x, dt) / lead(x, dt)",
     "Valeur de x il y a dt secondes / dans dt secondes (interpol\u00e9e). Sert \u00e0 recaler un capteur en retard "
     "ou \u00e0 comparer \u00e0 soi-m\u00eame. Hors de la capture, la valeur est inconnue (NaN).",
     "Value of x dt seconds ago / dt seconds ahead (interpolated). Useful to realign a lagging sensor or compare a "
     "signal to itself. Outside the capture the value is unknown (NaN).",
     "gps_speed_kmh - lag(gps_speed_kmh, 0.5)"},
    {"mavg(x, dt)", "Moyenne glissante centr\u00e9e sur dt secondes (lissage du bruit).",
     "Centred moving average over dt seconds (noise smoothing).", "mavg(acc_y, 0.2)"},
    {"lp(x, fc) / hp(x, fc)",
     "Passe-bas / passe-haut du premier ordre \u00e0 la fr\u00e9quence de coupure fc (Hz). Le passe-haut isole les "
     "variations rapides (vibrations).",
     "First-order low-pass / high-pass at cutoff frequency fc (Hz). The high-pass isolates fast variations "
     "(vibration).",
     "hp(acc_z, 5)"},
};

// An aggregate is one number for the whole capture, so it combines with a series at each sample.
// With a mean of 10 and a standard deviation of 2, the `chstd` example turns a reading of 14 into
// (14 - 10) / 2 = 2.
constexpr ReferenceRow kAggregates[] = {
    {"chavg(x)", "Moyenne de x sur toute la capture (valeur constante, pas une s\u00e9rie).",
     "Mean of x over the whole capture (constant value, not a series).", "acc_z - chavg(acc_z)"},
    {"chmin(x) / chmax(x)", "Minimum / maximum de x sur toute la capture.",
     "Minimum / maximum of x over the whole capture.", "gps_alt - chmin(gps_alt)"},
    {"chstd(x)", "\u00c9cart-type de x sur toute la capture (dispersion).",
     "Standard deviation of x over the whole capture (spread).", "(acc_z - chavg(acc_z)) / chstd(acc_z)"},
};

// The sample writes NaN as `0/0`, since the parser knows no constant for it. The `clamp` sample
// turns 400 into 320 and -5 into 0, and leaves 100 as it is.
constexpr ReferenceRow kConditional[] = {
    {"if(condition, alors, sinon)", "Vaut \u00ab alors \u00bb si condition \u2260 0 (et non NaN), sinon \u00ab sinon \u00bb.",
     "Evaluates to \u201cthen\u201d if condition \u2260 0 (and not NaN), else \u201celse\u201d.",
     "if(gps_valid > 0, gps_alt, 0/0)"},
    {"clamp(x, bas, haut)", "Borne x entre bas et haut (\u00e9cr\u00eate les pointes de capteur).",
     "Clamps x between low and high (clips sensor spikes).", "clamp(gps_speed_kmh, 0, 320)"},
};

// Here the syntax field is itself a complete formula, so the sample field is empty and code that
// shows rows must allow for that. A search for `gps_alt` finds these rows through their syntax,
// whereas the sample field of the other tables is not searched.
constexpr ReferenceRow kRecipes[] = {
    {"sqrt(acc_x^2 + acc_y^2)", "Acc\u00e9l\u00e9ration r\u00e9sultante dans le plan horizontal.",
     "Resultant acceleration in the horizontal plane.", ""},
    {"deriv(gps_speed_kmh / 3.6)", "Acc\u00e9l\u00e9ration longitudinale, d\u00e9riv\u00e9e de la vitesse GPS (m/s\u00b2).",
     "Longitudinal acceleration, from the GPS speed derivative (m/s\u00b2).", ""},
    {"integ(fused_speed / 3.6)", "Distance parcourue (m) : int\u00e9grale de la vitesse fusionn\u00e9e.",
     "Distance traveled (m): integral of the fused speed.", ""},
    {"if(gps_valid > 0, gps_alt, 0/0)", "Masque (NaN) l'altitude GPS quand le fix est invalide.",
     "Blanks out (NaN) the GPS altitude when the fix is invalid.", ""},
    {"acc_z - chavg(acc_z)", "Retire l'offset moyen (biais) d'un canal.", "Removes a channel's mean offset (bias).", ""},
};

// A new table becomes reachable only once it is listed here. Titles are French first, then
// English, like the descriptions in the rows.
const ReferenceSection kSections[] = {
    {"R\u00e9f\u00e9rencer un canal", "Referencing a channel", kReferencing},
    {"Constantes", "Constants", kConstants},
    {"Op\u00e9rateurs", "Operators", kOperators},
    {"Fonctions math\u00e9matiques", "Math functions", kMath},
    {"Trigonom\u00e9trie", "Trigonometry", kTrigonometry},
    {"Signal", "Signal", kSignal},
    {"Agr\u00e9gats sur la s\u00e9rie", "Series aggregates", kAggregates},
    {"Conditionnelle", "Conditional", kConditional},
    {"Exemples utiles", "Useful recipes", kRecipes},
};

// Only the row's text is lowered, so `search` must arrive in lower case: `nan` finds the rows that
// mention NaN.
bool holds(const char* text, std::string_view search) { return to_lower(text).find(search) != std::string::npos; }

} // namespace

// The span refers to the static list above and stays valid after the call.
std::span<const ReferenceSection> vchan_reference_sections() { return kSections; }

// Both languages are searched, whichever is displayed: `noise` keeps the `mavg` row through its
// English text. An empty search keeps each row, and no match gives an empty list. The pointers
// lead into `rows`, in the same order, so its storage must outlive the result.
std::vector<const ReferenceRow*> filter_reference_rows(std::span<const ReferenceRow> rows, std::string_view search) {
    std::vector<const ReferenceRow*> kept;
    for (const ReferenceRow& r : rows)
        if (search.empty() || holds(r.syntax, search) || holds(r.fr, search) || holds(r.en, search))
            kept.push_back(&r);
    return kept;
}

} // namespace vorn
