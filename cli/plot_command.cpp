// plot: the waveform overview the Levels acquirer stored, one lane per channel over a time axis,
// with the loudness, true peak and gain in the caption, drawn with Cairo into a PNG.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cerrno>

#include "InfogleanAcquirers.h"
#include "checked_values.h"
#include "commands.h"
#include "manager_session.h"
#include "media_paths.h"
#include "result_views.h"

namespace cli {

namespace {

// Lanes of at least a few pixels each, in a picture this high.
constexpr double kTop = 52, kBottom = 36, kGap = 10, kLeastLane = 4;
int MostLanes(int height) { return std::max(1, int((height - kTop - kBottom + kGap) / (kLeastLane + kGap))); }

struct PngOutput {
    FILE* file;
    int error = 0;  // errno of the first write that failed
};

// Cairo's PNG writer hands the bytes here.
cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<PngOutput*>(closure);
    if (std::fwrite(data, 1, length, out->file) == length) return CAIRO_STATUS_SUCCESS;
    out->error = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

// A tick step giving about `ticks` labels over the duration: 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10 … min.
double TickStep(double duration, int ticks) {
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double s : steps)
        if (duration / s <= ticks) return s;
    return 3600 * std::ceil(duration / 3600 / ticks);
}

std::string TimeLabel(double t, double step) {
    char text[32];
    long whole = static_cast<long>(t + 1e-9);
    if (step < 1)
        std::snprintf(text, sizeof text, "%ld:%04.1f", whole / 60, t - 60.0 * double(whole / 60));
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string Caption(const StoredResults* loudness) {
    if (!loudness) return "loudness not scanned";
    auto value = [&](const char* name) {
        std::string v = loudness->Text(name);
        return v.empty() ? std::string("?") : v;
    };
    std::string gain = value(RESULT_TRACK_GAIN_DB);
    if (!gain.empty() && gain[0] != '-' && gain != "?") gain = "+" + gain;
    return "integrated " + value(RESULT_INTEGRATED_LUFS) + " LUFS   true peak " + value(RESULT_TRUE_PEAK_DBTP) +
           " dBTP   gain " + gain + " dB";
}

void Draw(cairo_t* cr, const PlotOptions& o, const Waveform& w, double duration, const std::string& title,
          const std::string& caption) {
    const double left = 56, right = 16, top = kTop, bottom = kBottom, gap = kGap;
    const double plotW = o.width - left - right;
    const double laneH = (o.height - top - bottom - gap * (w.channels - 1)) / w.channels;

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 14);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, left, 20);
    cairo_show_text(cr, title.c_str());
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, left, 40);
    cairo_show_text(cr, caption.c_str());

    cairo_set_line_width(cr, 1);
    for (uint32_t c = 0; c < w.channels; ++c) {
        const double y0 = top + c * (laneH + gap), mid = y0 + laneH / 2, half = laneH / 2;
        cairo_set_source_rgb(cr, 0.96, 0.96, 0.97);
        cairo_rectangle(cr, left, y0, plotW, laneH);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.78);
        cairo_move_to(cr, left, mid + 0.5);
        cairo_line_to(cr, left + plotW, mid + 0.5);
        cairo_stroke(cr);
        // Every pixel column takes the extremes of the slices under it.
        cairo_set_source_rgb(cr, 0.13, 0.37, 0.70);
        for (int x = 0; x < int(plotW); ++x) {
            uint32_t s0 = uint32_t(double(x) / plotW * w.slices);
            uint32_t s1 = std::max(s0 + 1, uint32_t(double(x + 1) / plotW * w.slices));
            float lo = 1, hi = -1;
            for (uint32_t s = s0; s < std::min(s1, w.slices); ++s) {
                lo = std::min(lo, w.Min(c, s));
                hi = std::max(hi, w.Max(c, s));
            }
            if (hi < lo) continue;
            lo = std::clamp(lo, -1.0f, 1.0f);
            hi = std::clamp(hi, -1.0f, 1.0f);
            double yTop = mid - hi * half, yBottom = mid - lo * half;
            cairo_rectangle(cr, left + x, yTop, 1, std::max(1.0, yBottom - yTop));
        }
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_set_font_size(cr, 11);
        std::string label = w.channels == 2 ? (c == 0 ? "left" : "right") : "ch " + std::to_string(c + 1);
        cairo_move_to(cr, 6, mid + 4);
        cairo_show_text(cr, label.c_str());
    }

    // The time axis under the lanes.
    const double axisY = o.height - bottom + 6;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_move_to(cr, left, axisY + 0.5);
    cairo_line_to(cr, left + plotW, axisY + 0.5);
    cairo_stroke(cr);
    if (duration > 0) {
        double step = TickStep(duration, std::max(2, int(plotW / 90)));
        cairo_set_font_size(cr, 11);
        for (double t = 0; t <= duration + 1e-9; t += step) {
            double x = std::floor(left + t / duration * plotW) + 0.5;
            cairo_move_to(cr, x, axisY);
            cairo_line_to(cr, x, axisY + 5);
            cairo_stroke(cr);
            std::string label = TimeLabel(t, step);
            cairo_text_extents_t ext;
            cairo_text_extents(cr, label.c_str(), &ext);
            cairo_move_to(cr, std::min(x - ext.width / 2, o.width - right - ext.width), axisY + 18);
            cairo_show_text(cr, label.c_str());
        }
    }
}

}  // namespace

int RunPlot(const PlotOptions& options) {
    std::vector<MediaTarget> targets = CollectMediaFiles({options.file});
    if (targets.size() != 1 || IsFolder(options.file)) {
        PrintError(options.file + ": plot takes one media file");
        return kExitUsage;
    }
    if (!targets[0].problem.empty()) {
        PrintError(targets[0].path + ": " + targets[0].problem);
        return kExitFailed;
    }
    const std::string& path = targets[0].path;
    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    FileStamp stamp;
    bool exists = ReadFileStamp(path, stamp) == 0;
    std::vector<AcquirerResults> all = ReadFileResults(installed, path, exists ? &stamp : nullptr);

    const StoredResults* levels = ResultsOf(all, CLSID_LevelsAcquirer);
    if (!levels || !levels->Complete()) {
        PrintError(path + ": no Levels results are stored: it was not scanned with the Levels acquirer, or its scan "
                          "failed (`infoglean scan --acquirer Levels FILE` scans it and says why if it cannot)");
        return kExitFailed;
    }
    std::string problem;
    std::optional<Waveform> waveform = CheckedWaveform(*levels, problem);
    std::optional<double> duration;
    if (waveform) duration = CheckedSeconds(*levels, RESULT_DURATION_SECONDS, problem);
    if (!waveform || !duration) {
        PrintError(path + ": " + problem + " (the prefix is damaged; `infoglean scan --force --acquirer Levels FILE` "
                          "stores it again)");
        return kExitFailed;
    }
    if (const int most = MostLanes(options.height); waveform->channels > uint32_t(most)) {
        PrintError(path + ": its " + std::to_string(waveform->channels) + " channels do not fit in a picture " +
                   std::to_string(options.height) + " pixels high (at most " + std::to_string(most) +
                   "; give a larger --height)");
        return kExitFailed;
    }
    for (const AcquirerResults& r : all)
        if (r.results.Complete() && !r.fresh && IsEqualGUID(r.acquirer->info.clsid, CLSID_LevelsAcquirer))
            std::fprintf(stderr, "note: %s changed since it was scanned; this is the picture of the earlier file\n",
                         path.c_str());
    const StoredResults* loudness = ResultsOf(all, CLSID_LoudnessAcquirer);
    if (loudness && !loudness->Complete()) loudness = nullptr;

    // Opened before drawing, so that a folder that is not there is told in words.
    const bool toStdout = options.out == "-";
    FILE* out = toStdout ? stdout : std::fopen(options.out.c_str(), "wb");
    if (!out) {
        PrintError("cannot write " + options.out + ": " + std::strerror(errno));
        return kExitFailed;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, options.width, options.height);
    cairo_t* cr = cairo_create(surface);
    Draw(cr, options, *waveform, *duration, path.substr(path.rfind('/') + 1), Caption(loudness));
    cairo_destroy(cr);
    PngOutput png{out};
    cairo_status_t status = cairo_surface_write_to_png_stream(surface, &WriteChunk, &png);
    int& writeError = png.error;
    cairo_surface_destroy(surface);
    // The text drawing cached fonts in Cairo and Fontconfig; they go now, not at exit unfreed.
    cairo_debug_reset_static_data();
    FcFini();
    if (toStdout ? std::fflush(out) != 0 : std::fclose(out) != 0) writeError = writeError ? writeError : errno;
    if (status != CAIRO_STATUS_SUCCESS || writeError) {
        PrintError("cannot write " + (toStdout ? std::string("the PNG to standard output") : options.out) + ": " +
                   (writeError ? std::strerror(writeError) : cairo_status_to_string(status)));
        if (!toStdout) std::remove(options.out.c_str());
        return kExitFailed;
    }
    // With the picture on standard output, the note goes to standard error.
    std::fprintf(toStdout ? stderr : stdout, "wrote %s (%dx%d)\n", toStdout ? "the PNG to standard output" : options.out.c_str(),
                 options.width, options.height);
    return kExitOk;
}

}  // namespace cli
