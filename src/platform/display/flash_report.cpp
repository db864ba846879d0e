// The flash report (--flash-report FILE): every frame-clock tick of a run on the virtual clock,
// measured as the display showed it; one row a second, a verdict per scene and for the run.
#include "platform/display/flash_report.h"

#include "platform/display/flash_check.h"
#include "platform/display/shown_picture.h"
#include "platform/machine/clock.h"
#include "platform/machine/console.h"
#include "platform/machine/part.h"
#include "platform/machine/sinks.h"
#include "platform/machine/trace.h"
#include "platform/machine/video.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// Samples the display at the frame clock's ticks, feeds the pictures to a flash analyser and
// writes a tab-separated report with verdicts. The clock listener drives advance(), which catches
// up on due ticks and closes a row when the second changes. Rows also accumulate into scene
// verdicts, and shutdown() closes the last row before it sums these up and writes the text. The
// verdict for the run is left in this flag, which outlives the sink and is final only after
// shutdown.
bool report_failed = false;

// Transitions as flashes (two to a flash), for people.
std::string flashes(int transitions) {
    // 7 transitions give "3.5": an odd one is half a flash.
    char text[16];
    std::snprintf(text, sizeof text, "%d%s", transitions / 2, transitions % 2 ? ".5" : "");
    return text;
}

// One unbroken stretch of rows with the same scene name. `failing` counts seconds, and -1 in the
// first and last failing second means that none failed.
struct SceneVerdict {
    std::string name;
    FlashCounts worst;
    int seconds = 0, failing = 0;
    int first_failing = -1, last_failing = -1;
};

std::string counts_text(const std::array<int, FLASH_RULES>& c) {
    std::string out;
    for (int r = 0; r < FLASH_RULES; ++r) {
        if (r) out += '\t';
        out += flashes(c[r]);
    }
    return out;
}

// Takes the maximum of each count separately, so the result can combine values from different
// seconds.
void merge(FlashCounts& into, const FlashCounts& c) {
    for (int r = 0; r < FLASH_RULES; ++r) {
        into.window[r] = std::max(into.window[r], c.window[r]);
        into.screen[r] = std::max(into.screen[r], c.screen[r]);
    }
}

class FlashReportSink final : public DisplaySink {
  public:
    FlashReportSink(std::string path, double hz) : path_(std::move(path)), hz_(hz), analyser_(hz) {
        text_ += "# Flashes in any one-second period of frame-clock ticks, as the display showed "
                 "them.\n"
                 "# window: the worst 107x67 window (a 10-degree field, 25 % of it); screen: 25 % "
                 "of the whole screen.\n"
                 "# Rules: general (relative luminance), red u'v' (CIE 1976), red (R-G-B)*320. "
                 "More than 3 flashes fails.\n"
                 "# second\tscene\twindow general\twindow red u'v'\twindow red (R-G-B)\t"
                 "screen general\tscreen red u'v'\tscreen red (R-G-B)\tverdict\n";
    }
    // Harmless after an explicit shutdown, since closed_ lets the report be finished only once.
    ~FlashReportSink() override { shutdown(); }

    // `from` is not needed: next_tick_ remembers where the last call stopped, and one call may
    // measure several ticks or none.
    void advance(Nanos /*from*/, Nanos to) {
        if (closed_) return;
        for (;;) {
            // Computed from the tick number rather than by adding up periods, so rounding does not
            // build up. At 70 Hz tick 1 falls at 14285714.3 ns and is taken at 14285715.
            Nanos t = static_cast<Nanos>(std::ceil(static_cast<double>(next_tick_) * 1e9 / hz_));
            Nanos deadline = part_deadline();
            // A tick exactly at `to` is measured now, one exactly at the deadline is not. A
            // deadline of 0 sets no limit. The tick that stops the loop stays pending for a later
            // call.
            if (t > to || (deadline != 0 && t >= deadline)) break;
            int second = static_cast<int>(t / 1'000'000'000);
            if (second != row_second_) {
                // The old row must close before this tick is measured, or its peaks would include
                // the new second. scene_ still holds the scene of the old second's last tick,
                // which names the row.
                if (row_second_ >= 0) end_row();
                row_second_ = second;
            }
            measure_tick(t);
            scene_ = current_scene();
            ++next_tick_;
        }
    }

    // A frame the show copied: with the filters on, is it shown as drawn?
    void frame_copied(uint64_t) override {
        if (closed_ || !display_filter_on() || bios_current_mode() != VIDEO_MODE_GRAPHICS) return;
        ++frames_;
        display_render_rgb(plain_);
        // Adds 1 if any byte of the picture differs, however few pixels that is.
        frames_limited_ += plain_ != shown_rgb(clock_now());
    }

    void shutdown() override {
        if (closed_) return;
        closed_ = true;
        // The last second gets its row even if it is incomplete, and finish() needs that row in
        // scenes_.
        if (row_second_ >= 0) end_row();
        finish();
    }

  private:
    // `at`: the tick's clock time.
    void measure_tick(Nanos at) {
        ++ticks_;
        if (display_filter_on() && bios_current_mode() == VIDEO_MODE_GRAPHICS) {
            // What the filters show: the limiter's own output, measured again here.
            const auto& rgb = shown_rgb(at);
            bool same = seen_rgb_ && std::memcmp(rgb.data(), last_rgb_.data(), rgb.size()) == 0;
            // Each path clears the other's flag, so after a switch between filtered and plain
            // display the first picture is measured in full, not compared with one from before the
            // switch.
            seen_ = false;
            seen_rgb_ = true;
            if (same) {
                analyser_.step_unchanged();
                // A repeated picture counts as limited or not as it did when it was last compared
                // with the plain one.
                limited_ticks_ += limited_last_;
                return;
            }
            last_rgb_ = rgb;
            analyser_.step_rgb(last_rgb_);
            display_render_rgb(plain_);
            limited_last_ = plain_ != last_rgb_;
            limited_ticks_ += limited_last_;
            return;
        }
        seen_rgb_ = false;
        bool same = seen_ && shown_picture_unchanged(last_);
        // last_ is refreshed only on a change; otherwise it already holds the picture shown.
        if (!same) shown_picture_take(last_);
        seen_ = true;
        if (same)
            analyser_.step_unchanged();
        else
            analyser_.step_indexed(last_.indices, last_.palette);
    }

    void end_row() {
        // Taking the peaks starts the next row from the counts standing now, so a burst that
        // straddles two seconds can show in both rows.
        FlashCounts c = analyser_.take_peaks();
        std::string scene = scene_.empty() ? "-" : scene_;
        bool fails = c.fails();
        char head[32];
        std::snprintf(head, sizeof head, "%d\t", row_second_);
        text_ += head + scene + "\t" + counts_text(c.window) + "\t" + counts_text(c.screen) +
                 (fails ? "\tFAILS\n" : "\tpass\n");
        // Only the latest entry is compared: scenes A, B, A give three verdicts, not two.
        if (scenes_.empty() || scenes_.back().name != scene) scenes_.push_back({scene, {}});
        SceneVerdict& v = scenes_.back();
        merge(v.worst, c);
        ++v.seconds;
        if (fails) {
            ++v.failing;
            // Second 0 can fail too, so the unset mark is negative.
            if (v.first_failing < 0) v.first_failing = row_second_;
            v.last_failing = row_second_;
        }
    }

    static std::string worst_text(const FlashCounts& c) {
        std::string out = "worst window ";
        for (int r = 0; r < FLASH_RULES; ++r)
            out += std::string(r ? ", " : "") + FLASH_RULE_NAMES[r] + " " + flashes(c.window[r]);
        out += "; screen ";
        for (int r = 0; r < FLASH_RULES; ++r)
            out += std::string(r ? ", " : "") + FLASH_RULE_NAMES[r] + " " + flashes(c.screen[r]);
        return out + " flashes a second";
    }

    // Totals the scene verdicts: maxima for the counts, sums for the seconds. One failing second
    // in any scene makes the whole run fail.
    void finish() {
        FlashCounts all;
        int failing = 0, seconds = 0;
        for (const SceneVerdict& v : scenes_) {
            merge(all, v.worst);
            failing += v.failing;
            seconds += v.seconds;
            char line[128];
            if (v.failing > 0)
                std::snprintf(line, sizeof line, "# scene %s: FAILS in %d of %d s (%d s to %d s); ",
                              v.name.c_str(), v.failing, v.seconds, v.first_failing,
                              v.last_failing);
            else
                std::snprintf(line, sizeof line, "# scene %s: passes, %d s; ", v.name.c_str(),
                              v.seconds);
            text_ += line + worst_text(v.worst) + "\n";
        }
        char line[192];
        if (failing > 0)
            std::snprintf(line, sizeof line, "# show: FAILS in %d of %d s; ", failing, seconds);
        else
            std::snprintf(line, sizeof line, "# show: passes, every one of %d s; ", seconds);
        text_ += line + worst_text(all) + "\n";
        if (display_filter_on()) {
            std::snprintf(line, sizeof line,
                          "# reduce-flashing: %lld of %lld ticks and %lld of %lld frames shown "
                          "otherwise than the show drew them\n",
                          static_cast<long long>(limited_ticks_), static_cast<long long>(ticks_),
                          static_cast<long long>(frames_limited_), static_cast<long long>(frames_));
            text_ += line;
        }
        // Set before the file is written, so the verdict stands even if the write fails.
        report_failed = failing > 0;

        std::FILE* out = path_ == "-" ? terminal_stdout() : std::fopen(path_.c_str(), "wb");
        bool ok = out && std::fwrite(text_.data(), 1, text_.size(), out) == text_.size();
        // The flush and the close come before `&& ok` so that they run even after a failed write;
        // buffered data may only report its error there. The terminal's stream is flushed but not
        // closed.
        if (out) ok = std::fflush(out) == 0 && ok;
        if (out && out != terminal_stdout()) ok = std::fclose(out) == 0 && ok;
        if (!ok)
            std::fprintf(terminal_stderr(), "zelkmirl: cannot write the flash report %s\n",
                         path_.c_str());
    }

    std::string path_;
    double hz_;
    FlashAnalyser analyser_;
    ShownPicture last_;
    // plain_ is scratch space for both frame_copied() and measure_tick(), which refill it before
    // comparing.
    std::array<uint8_t, 320 * 200 * 3> last_rgb_{}, plain_{};
    int64_t ticks_ = 0, limited_ticks_ = 0, frames_ = 0, frames_limited_ = 0;
    bool limited_last_ = false;
    bool seen_ = false, seen_rgb_ = false, closed_ = false;
    // Number of the next tick to measure, counted from clock time 0.
    int64_t next_tick_ = 0;
    int row_second_ = -1;
    std::string scene_;
    std::string text_;
    std::vector<SceneVerdict> scenes_;
};

} // namespace

std::shared_ptr<DisplaySink> make_flash_report_sink(const Options& o) {
    // Opening the file now reports an unwritable path before the run instead of at its end. It
    // also empties an existing file.
    if (o.flash_report != "-") {
        std::FILE* f = std::fopen(o.flash_report.c_str(), "wb");
        if (!f) {
            std::fprintf(stderr, "zelkmirl: cannot write the flash report %s\n",
                         o.flash_report.c_str());
            return nullptr;
        }
        std::fclose(f);
    }
    report_failed = false;
    // Without a positive frame rate from the clock, ticks run at the VGA refresh rate.
    double hz = clock_frame_rate() > 0 ? clock_frame_rate() : VGA_REFRESH_HZ;
    auto sink = std::make_shared<FlashReportSink>(o.flash_report, hz);
    // The listener holds its own reference, so the sink lives as long as the listener does; after
    // shutdown, closed_ turns its calls into no-ops.
    clock_add_listener([sink](Nanos from, Nanos to) { sink->advance(from, to); });
    return sink;
}

bool flash_report_failed() {
    return report_failed;
}

} // namespace platform
