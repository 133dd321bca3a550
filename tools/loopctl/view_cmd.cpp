// `loopctl view`: a saved waveform file drawn again, page by page, by the
// window's own plot painter onto an image of the window's plot size.
#include <QFileInfo>
#include <QImage>
#include <cstdio>

#include "tools/loopctl/loopctl.h"
#include "tools/loopctl/wave_reader.h"
#include "wave/plot.h"

namespace {

// The window's plot image at its design size.
constexpr int kPlotWidth = 926;
constexpr int kPlotHeight = 522;

QString page_path(const QString& out, int page, int pages) {
    if (pages == 1) return out;
    const QFileInfo fi(out);
    const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("png") : fi.suffix();
    const QString dir = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    return dir + fi.completeBaseName() + QStringLiteral("-%1.").arg(page) + suffix;
}

}  // namespace

int view_main(const QString& path, const QString& out_arg, const QString& y_scale) {
    std::string error;
    const auto lines = read_wave_lines(path, error);
    if (!lines) return fail(exit_file, error);

    const QString out = out_arg.isEmpty() ? QFileInfo(path).completeBaseName() + QStringLiteral(".png") : out_arg;
    const int scale = y_scale_from_text(y_scale);
    PlotState plot;
    plot.wave_plot_width = kPlotWidth;
    plot.wave_plot_height = kPlotHeight;

    // Each line is a save of its own: its records are joined to each other,
    // never to another line's, and it starts on a page of its own. A page
    // holds the segments that start at its plot-width records.
    auto line_pages = [](std::size_t n) { return n <= 1 ? 1 : static_cast<int>((n - 2) / kPlotWidth + 1); };
    int pages = 0;
    for (const auto& recs : *lines) pages += line_pages(recs.size());

    QImage img(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    int page_no = 0;
    for (std::size_t l = 0; l < lines->size(); ++l) {
        const auto& recs = (*lines)[l];
        const int n = static_cast<int>(recs.size());
        // Slot 0 is unused, as in the window's history.
        std::vector<SampleRecord> hist(recs.size() + 1);
        std::copy(recs.begin(), recs.end(), hist.begin() + 1);
        for (int p = 0; p < line_pages(recs.size()); ++p) {
            // The window's page stops five records short of the newest (they
            // may still be arriving); a file is complete, so the count is
            // given five higher and every record is joined.
            plot_preview(img, plot, hist.data(), n + 5, p, scale);
            const QString file = page_path(out, ++page_no, pages);
            if (!img.save(file, "PNG")) return fail(exit_file, "cannot write " + file.toStdString());
            // A page draws the segments that start at its records; the last
            // page also holds the record the last segment ends at.
            const int first = p * kPlotWidth + 1;
            const int last = p + 1 == line_pages(recs.size()) ? n : first + kPlotWidth - 1;
            std::printf("%s: line %zu, records %d to %d of %d\n", file.toLocal8Bit().constData(), l + 1, first, last,
                        n);
        }
    }
    return exit_ok;
}
