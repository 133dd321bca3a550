// `loopctl view`: a saved waveform file drawn again, page by page, by the
// window's own plot painter onto an image of the window's plot size.
//
// The file is read as a stream, never held: once to check it whole and
// count its pages (a file to look at is taken whole or not at all: a damaged
// line may be one the user wanted to see), then line by line to draw it,
// each line counted first, so that only one page of records is in memory.
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

#include "files/whole_file.h"
#include "text/terminal_text.h"
#include "tools/loopctl/input_file.h"
#include "tools/loopctl/loopctl.h"
#include "wave/plot.h"
#include "wave/wave_file.h"

namespace {

// The window's plot image at its design size.
constexpr int kPlotWidth = 926;
constexpr int kPlotHeight = 522;

QString page_path(const QString& out, long long page, long long pages) {
    if (pages == 1) return out;
    const QFileInfo fi(out);
    const QString suffix = fi.suffix().isEmpty() ? QStringLiteral("png") : fi.suffix();
    const QString dir = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    return dir + fi.completeBaseName() + QStringLiteral("-%1.").arg(page) + suffix;
}

// The page as a PNG file, whole or not at all: the image is encoded in
// memory first, so that a full disk is seen by the file's own writes.
std::string save_page(const QImage& img, const QString& file_name) {
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!img.save(&buf, "PNG")) return "cannot write " + file_name.toStdString() + ": the PNG could not be encoded";
    return write_whole_file(file_name, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
}

// A page holds the segments that start at its plot-width records.
long long line_pages(long long n) { return n <= 1 ? 1 : (n - 2) / kPlotWidth + 1; }

// The records of the line the reader stands at, up to its end; -1 after
// an error (the reader holds it).
long long count_line(WaveRecordReader& r) {
    for (long long n = 0;;) {
        switch (r.next()) {
        case WaveRecordReader::Item::record: ++n; break;
        case WaveRecordReader::Item::line_end: return n;
        default: return -1;
        }
    }
}

}  // namespace

int view_main(const QString& path, const QString& out_arg, const QString& y_scale) {
    const std::string name = path.toStdString();
    if (const std::string e = not_regular_file(path.toLocal8Bit().toStdString()); !e.empty())
        return fail(exit_file, e);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(exit_file, "Cannot open \"" + name + "\": " + file.errorString().toStdString());
    auto bad = [&](const std::string& why) { return fail(exit_file, name + ": " + why); };

    // Each line is a save of its own: its records are joined to each other,
    // never to another line's, and it starts on a page of its own.
    long long pages = 0, lines = 0;
    {
        WaveRecordReader check(file);
        for (auto item = check.next(); item != WaveRecordReader::Item::end; item = check.next()) {
            if (item == WaveRecordReader::Item::error) return bad(check.error());
            // One line counted per line end, its pages from its records.
            long long n = item == WaveRecordReader::Item::record ? 1 : 0;
            if (n) {
                const long long rest = count_line(check);
                if (rest < 0) return bad(check.error());
                n += rest;
            }
            ++lines;
            pages += line_pages(n);
        }
    }
    if (lines == 0) return bad("the file is empty");

    const QString out = out_arg.isEmpty() ? QFileInfo(path).completeBaseName() + QStringLiteral(".png") : out_arg;
    const int scale = y_scale_from_text(y_scale);
    PlotState plot;
    plot.wave_plot_width = kPlotWidth;
    plot.wave_plot_height = kPlotHeight;
    QImage img(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    // One page of records and the one the next page starts with; slot 0 is
    // unused, as in the window's history.
    std::vector<SampleRecord> hist(kPlotWidth + 2);
    long long page_no = 0;
    qint64 line_start = 0;
    for (long long l = 1; l <= lines; ++l) {
        if (!file.seek(line_start)) return bad("cannot read: " + file.errorString().toStdString());
        WaveRecordReader counter(file);
        const long long n = count_line(counter);
        if (n < 0) return bad(counter.error());
        const qint64 next_line = line_start + counter.consumed();
        if (!file.seek(line_start)) return bad("cannot read: " + file.errorString().toStdString());
        WaveRecordReader reader(file);
        int m = 0;  // records in hist
        for (long long p = 0; p < line_pages(n); ++p) {
            // Pages meet at a record: the last of one is the first of the next.
            if (p > 0) {
                hist[1] = hist[static_cast<std::size_t>(m)];
                m = 1;
            }
            const long long first = p * kPlotWidth + 1;
            const long long want = std::min(n, first + kPlotWidth) - first + 1;
            while (m < want) {
                if (reader.next() != WaveRecordReader::Item::record)
                    return bad(reader.error().empty() ? "the file changed while it was read" : reader.error());
                hist[static_cast<std::size_t>(++m)] = reader.record();
            }
            // The window's page stops five records short of the newest (they
            // may still be arriving); a file is complete, so the count is
            // given five higher and every record is joined.
            plot_preview(img, plot, hist.data(), m + 5, 0, scale);
            const QString file_name = page_path(out, ++page_no, pages);
            if (const std::string e = save_page(img, file_name); !e.empty()) return fail(exit_file, e);
            // A page draws the segments that start at its records; the last
            // page also holds the record the last segment ends at.
            const long long last = p + 1 == line_pages(n) ? n : first + kPlotWidth - 1;
            std::printf("%s: line %lld, records %lld to %lld of %lld\n", printable(file_name.toStdString()).c_str(), l,
                        first, last, n);
        }
        line_start = next_line;
    }
    return exit_ok;
}
