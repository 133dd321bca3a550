// A connected window on an in-memory port, with the waveform files going to
// a temporary base directory on a date the test chooses.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "support/form_fixture.h"
#include "wave/sample_store.h"
#include "wave/wave_file.h"

struct WaveFixture : FormFixture {
    QTemporaryDir tmp;
    QDate today{2024, 3, 5};

    WaveFixture() {
        form->core.select_port("COM3");
        form->core.connect_port();
        form->core.set_base_dir(QDir::toNativeSeparators(tmp.path()));
        form->core.set_wave_clock([this] { return today; });
        // Write faults are shown, not routed to the user's documents.
        form->core.set_wave_fallback_dir(QString());
    }

    static std::vector<std::uint8_t> sample(std::uint8_t mask, std::array<std::uint16_t, 8> v) {
        std::uint8_t out[kSampleWireMax];
        return std::vector<std::uint8_t>(out, out + build_sample_frame(mask, v, out));
    }
    // n sample frames; channel 1 counts 1, 2, 3, ... (mod 1024) from `first`.
    void samples(int n, int first = 1, std::uint8_t mask = 0x01) {
        std::vector<std::uint8_t> all;
        all.reserve(static_cast<std::size_t>(n) * 20);
        for (int i = 0; i < n; ++i) {
            const auto f = sample(mask, {static_cast<std::uint16_t>((first + i) % 1024)});
            all.insert(all.end(), f.begin(), f.end());
        }
        port.inject(all);
    }

    QString wave_file(const char* name, const QDate& d) const {
        return day_folder_path(form->core.base_dir(), d) + QDir::separator() + QString::fromLatin1(name);
    }
    QByteArray read(const char* name) const { return read(name, today); }
    QByteArray read(const char* name, const QDate& d) const {
        QFile f(wave_file(name, d));
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }
};
