/*
 * Builds both database paths in the waveform fallback folder, in the local 8-bit encoding; neither
 * path function creates that folder.
 */
#include "survey/default_history.h"

#include <QDir>

#include "wave/wave_folder.h"

std::string default_history_path() {
    return QDir::toNativeSeparators(default_wave_fallback_dir() + "/survey.sqlite").toLocal8Bit().toStdString();
}

std::string default_offline_path() {
    return QDir::toNativeSeparators(default_wave_fallback_dir() + "/survey-offline.sqlite").toLocal8Bit().toStdString();
}

void make_default_history_folder() { QDir().mkpath(default_wave_fallback_dir()); }
