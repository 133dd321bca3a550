/*
 * Walks one detector through a fixed series of reads without sending anything itself. The caller
 * asks next() for a step, carries it out and reports back with ended(), unanswered() or paused(),
 * which move phase_ on. The order is version, the frequency reads with a pause between them, loop
 * pairs, then general parameters. Results and reasons for failure gather in reading_, which
 * reading() completes with the parameter blocks.
 */
#include "survey/detector_check.h"


#include "device/queries.h"

// Changes nothing, so asking again gives the same step until a report moves the phase.
DetectorCheck::Step DetectorCheck::next() const {
    switch (phase_) {
    case Phase::version: return {Step::ask, Command::version, 0};
    case Phase::frequency: return {Step::ask, Command::loop_info, 0};
    case Phase::pause: return {Step::pause, Command::other, kReadPauseMs};
    case Phase::loop_pairs: return {Step::ask, Command::read_loop_pairs, 0};
    case Phase::general: return {Step::ask, Command::read_general, 0};
    case Phase::done: break;
    }
    return {};
}

void DetectorCheck::set_why(SurveyRead r, const std::string& why) {
    // An empty reason is replaced so that stop() can recognise a read that already failed by its
    // text.
    reading_.why[static_cast<std::size_t>(r)] = why.empty() ? "no answer" : why;
}

void DetectorCheck::ended(const Outcome& o, const std::string& why) { read_ended(o.ok(), &o, why); }

void DetectorCheck::unanswered(const std::string& why) { read_ended(false, nullptr, why); }

void DetectorCheck::read_ended(bool ok, const Outcome* o, const std::string& why) {
    auto& read = reading_.read;
    switch (phase_) {
    case Phase::version:
        // Stored before the result is judged, so an incompatible detector still shows its version
        // number.
        if (o != nullptr)
            if (const DeviceVersion* v = o->get<DeviceVersion>()) reading_.version = version_number(*v);
        next_read_ = static_cast<int>(SurveyRead::frequencies);
        if (o != nullptr && o->result == Result::incompatible_version) {
            reading_.incompatible = true;
            phase_ = Phase::done;
        } else if (!ok) {
            // Every command asks the version first: none would be answered.
            set_why(SurveyRead::version, why);
            phase_ = Phase::done;
        } else {
            read[static_cast<std::size_t>(SurveyRead::version)] = true;
            phase_ = Phase::frequency;
            frequency_read_ = 0;
        }
        break;
    case Phase::frequency: {
        // An ok outcome that carries no frequencies counts as a failed read too.
        const LoopFrequencies* f = ok && o != nullptr ? o->get<LoopFrequencies>() : nullptr;
        if (f == nullptr) {
            // The three reads belong together: after one goes unanswered
            // the others could not be judged without it.
            set_why(SurveyRead::frequencies, why);
            // Readings already taken stay in reads_hz; only the read flag, still false, tells that
            // the set is incomplete. The parameter reads go on regardless.
            next_read_ = static_cast<int>(SurveyRead::loop_pairs);
            phase_ = Phase::loop_pairs;
            break;
        }
        reading_.reads_hz[static_cast<std::size_t>(frequency_read_)] = *f;
        // With three reads, the first and second lead to a pause and the third completes the set,
        // so no pause follows the last one.
        if (++frequency_read_ < kFrequencyReads) {
            phase_ = Phase::pause;
        } else {
            read[static_cast<std::size_t>(SurveyRead::frequencies)] = true;
            next_read_ = static_cast<int>(SurveyRead::loop_pairs);
            phase_ = Phase::loop_pairs;
        }
        break;
    }
    case Phase::loop_pairs:
    case Phase::general: {
        const SurveyRead r = phase_ == Phase::loop_pairs ? SurveyRead::loop_pairs : SurveyRead::general;
        // Failed loop pairs do not keep the general parameters from being read.
        read[static_cast<std::size_t>(r)] = ok;
        if (!ok) set_why(r, why);
        next_read_ = static_cast<int>(r) + 1;
        phase_ = r == SurveyRead::loop_pairs ? Phase::general : Phase::done;
        break;
    }
    // An answer that comes during a pause or after the end changes nothing.
    case Phase::pause:
    case Phase::done: break;
    }
}

void DetectorCheck::paused() {
    // The phase is tested so that a pause running out after stop() does not start the reads again.
    if (phase_ == Phase::pause) phase_ = Phase::frequency;
}

void DetectorCheck::stop(const std::string& why) {
    // Reads that succeeded or have their own reason keep it. Stopped in a frequency pause, the
    // version is left alone, while frequencies, loop pairs and general all get `why`.
    for (int i = next_read_; i < kSurveyReads; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (!reading_.read[k] && reading_.why[k].empty()) reading_.why[k] = why;
    }
    next_read_ = kSurveyReads;
    phase_ = Phase::done;
}

DetectorReading DetectorCheck::reading(const LoopPairs& pairs, const GeneralParams& general) const {
    // Works on a copy, so reading_ itself never holds the parameter blocks or the connected mark.
    DetectorReading r = reading_;
    r.connected = true;
    // The blocks read, and only those: a block not read holds nothing of
    // this detector's.
    if (r.has(SurveyRead::loop_pairs)) r.parameters.merge(ParamSet::of(pairs));
    if (r.has(SurveyRead::general)) r.parameters.merge(ParamSet::of(general));
    return r;
}
