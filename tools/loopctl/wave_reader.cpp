#include "tools/loopctl/wave_reader.h"

#include "tools/loopctl/input_file.h"

namespace {
// The longest text a record can be: nine fields of at most four digits and
// the eight "&" between them. Anything longer is refused without reading on.
constexpr std::size_t kMaxRecordText = 9 * 4 + 8;
constexpr std::size_t kChunk = 64 * 1024;
}  // namespace

WaveRecordReader::WaveRecordReader(QIODevice& in) : in_(in), buf_(kChunk) {
    // An editor's byte-order mark at the start of the file is no record.
    if (in_.pos() == 0 && in_.peek(3) == QByteArray(kUtf8Bom)) consumed_ = in_.read(3).size();
}

int WaveRecordReader::get() {
    // A byte put back was counted in `consumed_` when first read, so it is not counted again. The
    // end's -1 can wait here too, which is why -2 means none.
    if (pending_ != -2) {
        const int c = pending_;
        pending_ = -2;
        return c;
    }
    if (pos_ == len_) {
        const qint64 n = in_.read(buf_.data(), static_cast<qint64>(buf_.size()));
        if (n <= 0) return -1;
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
    }
    ++consumed_;
    return static_cast<unsigned char>(buf_[pos_++]);
}

WaveRecordReader::Item WaveRecordReader::fail(const std::string& why) {
    error_ = "line " + std::to_string(line_no_) + ": " + why;
    done_ = true;
    return Item::error;
}

WaveRecordReader::Item WaveRecordReader::next() {
    if (done_) return error_.empty() ? Item::end : Item::error;
    token_.clear();
    for (;;) {
        int c = get();
        if (c < 0) {
            if (line_started_) return fail("cut short, no CR LF at its end");
            done_ = true;
            return Item::end;
        }
        line_started_ = true;
        // The client ends its lines with CR LF; an editor may have left LF
        // or CR alone.
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                const int after = get();
                if (after != '\n') pending_ = after;
            }
            if (!token_.empty()) return fail("record " + std::to_string(record_no_ + 1) + " has no space after it");
            ++line_no_;
            record_no_ = 0;
            line_started_ = false;
            return Item::line_end;
        }
        if (c == ' ') {
            ++record_no_;
            const auto r = sample_record_from_text(token_);
            if (!r)
                return fail("record " + std::to_string(record_no_) + " is not a sample record: \"" + token_ + "\"");
            record_ = *r;
            return Item::record;
        }
        token_ += static_cast<char>(c);
        if (token_.size() > kMaxRecordText)
            return fail("record " + std::to_string(record_no_ + 1) + " is not a sample record: \"" + token_ +
                        "...\"");
    }
}
