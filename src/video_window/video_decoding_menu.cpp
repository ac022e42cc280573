/*
 * Draws the decoding menu and turns a window's playback state into text, for the badge and for a
 * report to paste. The report is a pure formatting pass over two inputs, the window and a
 * `ReportEnv` filled beforehand, so the machine's readings can be replaced by chosen ones. The
 * menu writes a clicked choice straight into its context and calls back for the report only when
 * its button is clicked. Both count proxy lanes with the same helper, and the vendor names serve
 * the badge and the report alike. A missing player or window is a normal state here and gives
 * zeros or fallback words.
 */
#include "video_window/video_decoding_menu.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <imgui.h>

#include "base/i18n.h"
#include "core/import/cells.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/labels.h"
#include "framework/palette.h"

namespace vorn {

namespace {

// A report value on one line: invalid UTF-8 replaced, line breaks as blanks.
std::string one_line(std::string_view text) {
    // Invalid bytes go first, then line breaks are replaced one for one, so "a\r\nb" ends with two
    // blanks between the letters. Without this a path holding a line break would split its report
    // entry in two.
    std::string s = lossy_utf8(text);
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return s;
}

// No ffmpeg: say whether the user's own was refused, and why.
std::string ffmpeg_absent(const video::ArchReport& arch) {
    // With no refusal on record the answer is simply that none was found; past this point
    // `refused` may be dereferenced.
    if (!arch.refused) return "introuvable";
    const char* why = arch.refused->why == video::RefusedFfmpeg::Why::Missing ? "n'existe pas"
                                                                                : "modifiable par un autre utilisateur";
    return fmt::format("refusé : {} ({}), {}", one_line(arch.refused->path.native()), arch.refused->variable, why);
}

// The separator goes in front of each part but the first, so an empty list gives an empty string
// and a single part comes back unchanged.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

const char* lane_detail_word(LaneDetail d) {
    switch (d) {
    case LaneDetail::Full: return "Full";
    case LaneDetail::Light: return "Light";
    // Auto leaves the switch to share the final return, which also gives a value outside the
    // enumerators a word.
    case LaneDetail::Auto: break;
    }
    return "Auto";
}

std::size_t flags_set(const video::VideoPlayer& p) {
    // Counts the nonzero bytes instead of adding them up, so flags of 1, 0 and 2 give 2, not 3.
    return std::size_t(std::count_if(p.stream_flags.begin(), p.stream_flags.end(), [](std::uint8_t f) { return f; }));
}

std::size_t lanes_on_proxy(const VideoWindow& w) {
    // A lane still without a player counts as not on the proxy, so this number can trail the
    // number of lanes while decoders open.
    return std::size_t(std::count_if(w.lanes.begin(), w.lanes.end(),
                                     [](const VideoLane& l) { return l.player && l.player->lrv_360_proxy; }));
}

// The row is listed with the selection as it stood before any click on it. True means clicked
// during this drawing; storing the new choice is left to the caller.
bool radio_row(const char* label, bool selected, std::vector<MenuRow>* rows) {
    if (rows) rows->push_back(MenuRow{label, true, selected});
    return ImGui::RadioButton(label, selected);
}

void coloured_text(int slot, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().slot(slot)));
    // The text goes through "%s" because it holds names and figures from outside, and a percent
    // sign in it would otherwise be read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

} // namespace

std::optional<EmulationNotice> emulation_notice(const std::optional<std::string>& host_arch,
                                                const std::optional<std::string>& ffmpeg_arch) {
    // The order decides when both are set: a host of "arm64" with an ffmpeg of "x86_64" gives
    // ProgramEmulated and "arm64", and the ffmpeg's architecture is not mentioned.
    if (host_arch) return EmulationNotice{EmulationNotice::ProgramEmulated, *host_arch};
    if (ffmpeg_arch) return EmulationNotice{EmulationNotice::FfmpegEmulated, *ffmpeg_arch};
    return std::nullopt;
}

const char* adapter_vendor_name(std::uint16_t vendor) {
    switch (vendor) {
    case 0x10DE: return "NVIDIA";
    // Two PCI vendor numbers share one name, so the name alone does not give the number back; the
    // report prints the number beside it.
    case 0x1002:
    case 0x1022: return "AMD";
    case 0x8086: return "Intel";
    case 0x5143: return "Qualcomm";
    case 0x13B5: return "ARM";
    // Windows' software renderer rather than a card. The menu tests this same number to show its
    // warning, so the two places must change together.
    case 0x1414: return "logiciel";
    default: return "carte inconnue";
    }
}

// `first` shifts only the printed number, not where reading starts: with `first` at 2, two
// adapters are both listed, as 2 and 3.
std::vector<std::string> adapter_labels(const std::vector<video::GpuAdapter>& adapters, std::size_t first) {
    std::vector<std::string> out;
    out.reserve(adapters.size());
    for (std::size_t i = 0; i < adapters.size(); ++i)
        out.push_back(fmt::format("{}: {} ({})", first + i, adapters[i].name, adapter_vendor_name(adapters[i].vendor)));
    return out;
}

std::vector<std::string> format_labels(const std::vector<VideoView>& views) {
    std::vector<std::string> out;
    out.reserve(views.size());
    // The field of view is rounded to whole degrees: 99.6 is shown as 100°.
    for (const VideoView& v : views)
        out.push_back(fmt::format("{:.0f}° de champ sur {}×{} px", v.fov, v.render_width, v.render_height));
    return out;
}

// Takes the architecture, the monitor snapshot and the time at once, but stores the process count
// as a function, to be run while the report is built. The time must come from the steady clock,
// since it is later subtracted from the window's creation time.
ReportEnv default_report_env(int build_number) {
    ReportEnv env;
    env.build_number = build_number;
    env.arch = video::ffmpeg_arch_report();
    env.snapshot = video::monitor_snapshot();
    env.count_and_memory = [](std::string_view name) { return video::process_count_and_memory(name); };
    env.own_process = video::own_process_name();
    env.now = std::chrono::steady_clock::now();
    return env;
}

std::string decoding_report(const VideoWindow& w, const ReportEnv& env) {
    std::optional<video::DecodeStatus> status;
    // Without a player `status` stays empty, and the acceleration, hardware and error entries
    // below fall back on that.
    if (w.player) status = decode_status_snapshot(*w.player);
    const std::optional<std::string> label = status ? status->label : std::nullopt;
    // Two forms of the same fact are kept: `attempt` is display text with a word for "none", while
    // `label` stays optional so that lookups can tell absence from a real name.
    const std::string attempt = label ? one_line(*label) : std::string("aucune");
    const video::MonitorSnapshot& snap = env.snapshot;
    const video::VideoPlayer* p = w.player.get();

    std::string r;
    // Appends the line feed itself, so the text handed over must not hold one; that is why paths,
    // names and error messages pass through `one_line` first.
    const auto line = [&r](std::string text) {
        r += text;
        r += '\n';
    };
    line(fmt::format("VornViewer v{:04}", env.build_number));
    // When no separate host architecture is reported, the machine is given the program's own, so
    // this entry and the next then read the same.
    line(fmt::format("machine        : {}", one_line(env.arch.host.value_or(env.arch.program))));
    line(fmt::format("application    : {}", one_line(env.arch.program)));
    line(fmt::format("ffmpeg         : {} — {}", one_line(env.arch.ffmpeg_arch.value_or("?")),
                     env.arch.ffmpeg_path ? one_line(env.arch.ffmpeg_path->native()) : ffmpeg_absent(env.arch)));
    line(fmt::format("film           : {}", one_line(w.path.native())));
    line(fmt::format("vue calculée   : {}", w.gpu_ready ? "carte graphique (shader)" : "processeur"));
    line(fmt::format("accélération   : {}", attempt));
    std::string hardware;
    // The lookup is skipped without a label. When it finds an adapter, the vendor number is
    // printed as four hexadecimal digits: 0x10DE appears as "NVIDIA, 10de".
    if (const auto a = label ? video::adapter_for_attempt(snap, *label) : std::nullopt)
        hardware = fmt::format("{} ({}, {:04x})", one_line(a->first), adapter_vendor_name(a->second), a->second);
    else
        hardware = attempt == "processeur" ? "aucun : décodage logiciel" : "pas encore relevé";
    line(fmt::format("matériel       : {}", hardware));
    if (!snap.adapters.empty())
        line(fmt::format("cartes vues    : {}", one_line(joined(adapter_labels(snap.adapters, 0), " · "))));
    line(fmt::format("finesse        : {} px{}", w.decode_cap, w.half_rate ? " · demi-cadence" : ""));
    std::string reduction = "aucune (taille d'origine)";
    // Only these two labels, compared letter for letter, are reported as shrinking on the card;
    // another label gives the processor wording. Renaming an attempt elsewhere would silently
    // change this entry.
    if (p && p->reduced)
        reduction = attempt == "NVDEC" || attempt == "Intel Quick Sync" ? "sur la carte, avant le transfert"
                                                                        : "par le processeur, après le transfert";
    line(fmt::format("réduction      : {}", reduction));
    line(fmt::format("images à l'écran : {:.0f} par seconde (film à {:.2f})", w.shown_fps, p ? p->frame_rate : 0.0));
    line(fmt::format("images sautées : {}", p ? p->skipped : 0));
    // Without a player the capacity is shown as 0, matching the capacity handed to the bottleneck
    // analysis below.
    line(fmt::format("réserve d'images : {:.1f} sur {}", w.queue_avg, p ? video::VideoPlayer::kQueueLimit : 0));
    if (p) line(fmt::format("pistes décodées : {} sur {}", flags_set(*p), p->stream_flags.size()));
    if (!w.lanes.empty())
        line(fmt::format("comparaison     : {} piste(s), {} en .LRV ({})", w.lanes.size(), lanes_on_proxy(w),
                         lane_detail_word(w.lane_detail)));
    line(fmt::format("angle figé      : {}", w.angle_locked ? "oui" : "non"));
    line(fmt::format("interface       : {:.1f} ms entre deux affichages", w.ui_frame_ms));
    line(fmt::format("transfert carte : {:.2f} ms par image", w.gpu_ms));
    // An empty function counts as zero processes and zero memory, so an environment built by hand
    // can leave it out.
    const auto count = [&](const std::string& name) {
        return env.count_and_memory ? env.count_and_memory(name) : std::pair<std::size_t, double>{0, 0.0};
    };
    const auto [ffmpegs, ffmpeg_mib] = count(env.ffmpeg_process);
    line(fmt::format("ffmpeg en cours : {} processus, {:.0f} Mo", ffmpegs, ffmpeg_mib));
    line(fmt::format("mémoire appli  : {:.0f} Mo", count(env.own_process).second));
    // A load without a known core count is treated as not measured, since the sentence needs both.
    // The percentage is of one core, so 250 stands for two and a half cores.
    line(fmt::format("charge ffmpeg  : {}", snap.ffmpeg_cpu && snap.cores != 0
                                                ? fmt::format("{:.0f} % d'un cœur, sur {} fils", *snap.ffmpeg_cpu,
                                                              snap.cores)
                                                : std::string("pas encore relevée")));
    line(fmt::format("moteur vidéo   : {}", snap.gpu_decode ? fmt::format("{:.0f} % d'occupation", *snap.gpu_decode)
                                                            : std::string("compteur indisponible")));
    // The verdict is worked out from the same values as the entries above, so a reader can check
    // it against them. The attempt is passed as the optional label, not as the display word
    // "aucune", which would look like a real attempt.
    video::DecodeFlow flow;
    flow.reserve = w.queue_avg;
    flow.capacity = p ? video::VideoPlayer::kQueueLimit : 0;
    flow.attempt = label;
    flow.streams_on = p ? flags_set(*p) : 0;
    flow.streams = p ? p->stream_flags.size() : 0;
    flow.film_rate = p ? p->frame_rate : 0.0;
    flow.shown_rate = w.shown_fps;
    line(fmt::format("CE QUI BRIDE   : {}", video::bottleneck_text(flow, snap, false)));
    // Measured against `env.now` rather than a fresh clock reading, so the same window and
    // environment give the same age.
    const double open_s = std::chrono::duration<double>(env.now - w.created_at).count();
    line(fmt::format("vidéo ouverte depuis : {:.0f} s, décodeur ouvert {} fois", open_s, w.player_generation));
    line(fmt::format("vues ouvertes  : {} ({})", w.views.size(), joined(format_labels(w.views), " · ")));
    line(fmt::format("cadres comparés : {}", w.lanes.size()));
    // An entry that is present only on failure, taking the French text of the error whatever the
    // interface language.
    if (status && status->error) line(fmt::format("erreur         : {}", one_line(status->error->fr)));
    return r;
}

// With the attempt "NVDEC", an adapter of vendor 0x10DE, a cap of 1440 and 3 frames skipped, the
// result is "NVIDIA · NVDEC · 1440 px · 3 sautées". If the snapshot gives no adapter for the
// attempt, the vendor and its separator are both left out.
std::string decoding_badge_text(const std::optional<std::string>& attempt, const video::MonitorSnapshot& snapshot,
                                std::uint32_t decode_cap, std::optional<std::uint64_t> skipped, bool emulated) {
    std::string skip;
    // An unknown count and a count of zero both add nothing; 1 gives "1 sautée" and 2 gives "2
    // sautées". The leading separator belongs to the fragment, so the formats below need none in
    // front of it.
    if (skipped && *skipped > 0) skip = fmt::format(" · {} sautée{}", *skipped, *skipped != 1 ? "s" : "");
    const std::string emul = emulated ? tr(" · émulé", " · emulated") : "";
    if (!attempt) return fmt::format("{} px{}{}", decode_cap, skip, emul);
    std::string vendor;
    if (const auto a = video::adapter_for_attempt(snapshot, *attempt))
        vendor = fmt::format("{} · ", adapter_vendor_name(a->second));
    return fmt::format("{}{} · {} px{}{}", vendor, *attempt, decode_cap, skip, emul);
}

void video_decoding_menu_ui(DecodingMenuContext& ctx) {
    const ui::Palette& pal = ui::palette();
    // The notes wrap at a fixed width: the popup sizes itself to its contents.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ui::pt(420));
    ImGui::TextUnformatted(tr("Moteur de lecture", "Playback engine"));
    // The context changes at once, in the middle of the drawing: after a click here the GStreamer
    // row below is already compared with the new choice.
    if (radio_row("ffmpeg", ctx.engine == VideoEngine::Ffmpeg, ctx.rows)) ctx.engine = VideoEngine::Ffmpeg;
    if (radio_row("GStreamer", ctx.engine == VideoEngine::GStreamer, ctx.rows)) ctx.engine = VideoEngine::GStreamer;
    ImGui::Separator();

    if (ctx.adapter) {
        // `fmt::runtime` is needed because the format depends on the language, so it is not a
        // constant the compiler could check. Both translations must therefore keep the same
        // placeholders, or formatting throws while the menu is drawn.
        coloured_text(40, fmt::format(fmt::runtime(tr("Décodé par {}", "Decoded by {}")), ctx.adapter->first));
        if (ctx.adapter->second == 0x1414)
            ui::icon_notice_line("triangle-alert", pal.slot(47),
                                 tr("C'est le pilote de rendu logiciel de Windows : aucune carte ne décode.",
                                    "This is Windows' software renderer: no card is decoding."));
        ImGui::Separator();
    }

    ImGui::TextUnformatted(tr("Finesse de décodage", "Decoding detail"));
    struct QualityRow {
        VideoQuality q;
        const char *fr, *en;
    };
    static constexpr QualityRow kQualities[] = {{VideoQuality::Auto, "Automatique", "Automatic"},
                                                {VideoQuality::Max, "Maximale", "Maximum"},
                                                {VideoQuality::Balanced, "Équilibrée", "Balanced"},
                                                {VideoQuality::Smooth, "Fluide", "Smooth"}};
    for (const QualityRow& row : kQualities) {
        // Automatic has no pixel figure to show; the other rows take theirs from
        // `quality_decode_limit`, so the menu follows that function when the limits change.
        const std::string label = row.q == VideoQuality::Auto
                                      ? std::string(tr(row.fr, row.en))
                                      : fmt::format("{} — {} px", tr(row.fr, row.en), quality_decode_limit(row.q));
        // `radio_row` takes a plain pointer, which stays valid because `label` lives until the end
        // of this turn of the loop.
        if (radio_row(label.c_str(), ctx.quality == row.q, ctx.rows)) ctx.quality = row.q;
    }

    ImGui::Separator();
    ImGui::TextUnformatted(tr("Pistes comparées", "Compared laps"));
    struct LaneRow {
        LaneDetail d;
        const char *fr, *en;
    };
    static constexpr LaneRow kLanes[] = {
        {LaneDetail::Auto, "Automatique : légère dès deux tours", "Automatic: light from two laps"},
        {LaneDetail::Full, "Pleine définition", "Full definition"},
        {LaneDetail::Light, "Légère (.LRV)", "Light (.LRV)"}};
    // Rows drawn before the clicked one still show the old selection, so for one frame the former
    // choice can appear marked; the next drawing settles it.
    for (const LaneRow& row : kLanes)
        if (radio_row(tr(row.fr, row.en), ctx.lane_detail == row.d, ctx.rows)) ctx.lane_detail = row.d;

    const VideoWindow* w = ctx.window;
    // Shown only while laps are being compared. The figures describe the window as it is now, not
    // the choice just made above, which the caller has yet to apply.
    if (w && !w->lanes.empty())
        coloured_text(40, fmt::format(fmt::runtime(tr("En ce moment : {} piste(s), dont {} lue(s) dans le .LRV.",
                                                      "Right now: {} lap(s), {} of them read from the .LRV.")),
                                      w->lanes.size(), lanes_on_proxy(*w)));
    ImGui::TextWrapped("%s",
                       tr("Comparer des tours d'une 360 décode une sphère entière par tour : le décodeur matériel en "
                          "tient deux. La caméra enregistre à côté un .LRV — ses deux objectifs sur une seule petite "
                          "image — qui se décode onze fois plus vite : six tours y tiennent la cadence, un peu moins "
                          "nets.",
                          "Comparing laps of a 360 decodes a whole sphere per lap: the hardware decoder holds two. The "
                          "camera also records a .LRV — its two lenses on a single small picture — that decodes eleven "
                          "times faster: six laps keep the pace there, a little less sharp."));

    ImGui::Separator();
    if (ctx.emulation) {
        std::string text;
        // The program's sentence names the architecture twice, hence the numbered {0}; the
        // ffmpeg's uses it once. The same `arch` field thus means the machine in one case and the
        // ffmpeg's build in the other.
        if (ctx.emulation->kind == EmulationNotice::ProgramEmulated)
            text = fmt::format(
                fmt::runtime(tr("VornViewer tourne en émulation : cette machine est {0}, l'application ne l'est pas. "
                                "Tout y est plus lent et irrégulier — le décodage comme l'affichage. Installez la "
                                "version {0} pour retrouver la cadence.",
                                "VornViewer is running emulated: this machine is {0}, the application is not. "
                                "Everything is slower and uneven here — decoding as well as display. Install the {0} "
                                "build to get the pace back.")),
                ctx.emulation->arch);
        else
            text = fmt::format(
                fmt::runtime(tr("Le ffmpeg employé est livré pour {} et tourne ici en émulation : le décodage est "
                                "plusieurs fois plus lent, et surtout irrégulier. Installez le ffmpeg de la "
                                "distribution, ou pointez VORN_FFMPEG sur un ffmpeg natif.",
                                "The ffmpeg in use is built for {} and runs emulated here: decoding is several times "
                                "slower, and above all uneven. Install the distribution's ffmpeg, or point "
                                "VORN_FFMPEG at a native ffmpeg.")),
                ctx.emulation->arch);
        ui::icon_notice_line("triangle-alert", pal.slot(47), text);
        ImGui::Separator();
    }

    ImGui::Separator();
    // No window reads as not on the card, so the line below then gives the processor wording and
    // the rate shows 0.
    const bool gpu = w && w->gpu_ready;
    coloured_text(gpu ? 40 : 47, gpu ? tr("Vue calculée sur la carte graphique", "View computed on the GPU")
                                     : tr("Vue calculée sur le processeur — la carte n'a pas pris la main",
                                          "View computed on the CPU — the GPU did not take over"));
    ImGui::TextUnformatted(
        localize_number_text(fmt::format(fmt::runtime(tr("{:.0f} images par seconde à l'écran",
                                                         "{:.0f} frames per second on screen")),
                                         w ? w->shown_fps : 0.0f))
            .c_str());

    const ui::Response copy =
        ui::icon_button("copy", tr("Copier le relevé", "Copy the report"), pal.slot(20));
    // Written on each drawing, clicked or not: a button from (100, 40) to (120, 60) gives (110,
    // 50).
    if (ctx.copy_at) *ctx.copy_at = ImVec2((copy.min.x + copy.max.x) / 2, (copy.min.y + copy.max.y) / 2);
    if (copy.hovered)
        ImGui::SetTooltip("%s", tr("Copie tout ce qui décide de la fluidité : où la vue se calcule, l'accélération "
                                   "retenue, la finesse, la cadence à l'écran et les images sautées. À coller tel quel "
                                   "dans un message.",
                                   "Copies everything that decides fluidity: where the view is computed, the "
                                   "acceleration in use, the detail, the on-screen rate and the dropped frames. Paste "
                                   "it as is into a message."));
    // The report is built only on a click because it counts processes, which would be wasteful on
    // each frame. Without a `report` function the click does nothing and the popup stays open.
    if (copy.clicked && ctx.report) {
        const std::string text = ctx.report();
        // A supplied clipboard function replaces ImGui's, so a caller can receive the text without
        // touching the system clipboard.
        if (ctx.set_clipboard)
            ctx.set_clipboard(text);
        else
            ImGui::SetClipboardText(text.c_str());
        ImGui::CloseCurrentPopup();
    }
    ImGui::TextWrapped("%s", tr("Décoder en pleine résolution fait traverser le bus à 16 Mo par image sur une 360. Une "
                                "carte graphique dédiée peut ne pas suivre : réduire avant le transfert divise la "
                                "charge par quatre à chaque palier, au prix de la netteté quand on zoome.",
                                "Decoding at full resolution sends 16 MB per frame across the bus on a 360. A discrete "
                                "graphics card may not keep up: shrinking before the transfer quarters the load at "
                                "each step, at the cost of sharpness when zoomed in."));
    // Pairs with the push at the top; a return added in between would leave the wrap position in
    // force for whatever the window draws next.
    ImGui::PopTextWrapPos();
}

} // namespace vorn
