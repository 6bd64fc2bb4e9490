/*
 * Checks shoot presets and the keep-awake activity. A preset with two drives, a locale and export
 * options is sent through JSON and back. It must then accept its drives in their saved order and
 * refuse them swapped. Keep-awake is checked by counting the calls an OffloadActivity makes on an
 * inhibitor that passes each call on to the logind one.
 */
#include "offload/OffloadActivity.h"
#include "offload/ShootPreset.h"
#include "platform/core/RecordJson.h"
#include "platform/dbus/LogindInhibitor.h"
#include "selftest/WorkflowSuite.h"

namespace orvane::selftest::workflow {
namespace {

// The real inhibitor, counted: what the activity asked of it.
class CountingInhibitor final : public SleepInhibitor {
public:
    // Counts first, so a begin that throws is still counted.
    Token begin(const std::string& reason) override {
        ++begun;
        return real.begin(reason);
    }
    // Counting cannot throw here, which keeps end noexcept like the call it wraps.
    void end(Token token) noexcept override {
        ++ended;
        real.end(token);
    }

    // Public so the checks can read the counts once the activity has used the inhibitor.
    LogindInhibitor real;
    int begun = 0;
    int ended = 0;
};

}  // namespace

void presets(const State& state, Reporter& reporter) {
    ShootPreset preset{.name = "Dual drive",
                       .primary = ShootPreset::Drive(state.primary),
                       .backup = ShootPreset::Drive(state.mirror),
                       .manifests = true,
                       .readBack = true,
                       .analyze = false,
                       .speech = true,
                       .locale = "fr-FR",
                       .keepAwake = true,
                       .target = NLETarget::premierePro,
                       .options = {.trimToCleanInOut = false,
                                   .stackAlternatesOnUpperTracks = true,
                                   .includeGarbageInRejectBin = false,
                                   .includeCrewCommentMarkers = true,
                                   .sequenceFPS = 25,
                                   .handleFrames = 100,
                                   .sequenceWidth = 1920,
                                   .sequenceHeight = 1080}};
    // Every field of the preset is set rather than left to its default, so the round trip is
    // checked on known values.
    const auto decoded = Json::decode<ShootPreset>(Json::encode(preset));
    // A drive lost on the way fails both checks; neither line goes missing.
    if (!decoded.primary || !decoded.backup) {
        reporter.check("Named preset round-trips connected destinations, language and export settings", false);
        reporter.check("Preset refuses swapped destination drives", false);
        return;
    }
    // The drive each decoded entry resolves to now; the check below compares only the folder names
    // with the ones saved.
    const fs::path primary = decoded.primary->connected();
    const fs::path backup = decoded.backup->connected();
    // In the saved order this must not throw; if it does, the exception leaves presets before
    // either check is reported.
    decoded.validateConnected(primary, backup);
    reporter.check("Named preset round-trips connected destinations, language and export settings",
                   decoded.name == "Dual drive" && decoded.locale == "fr-FR" && !decoded.analyze &&
                       decoded.options.handleFrames == 100 && decoded.target == NLETarget::premierePro &&
                       primary.filename() == state.primary.filename() && backup.filename() == state.mirror.filename());
    bool refused = false;
    try {
        // The same drives in swapped order must throw; any exception counts as a refusal.
        decoded.validateConnected(backup, primary);
    } catch (...) {
        refused = true;
    }
    reporter.check("Preset refuses swapped destination drives", refused);
}

void keepAwake(Reporter& reporter) {
    auto enabledInhibitor = std::make_shared<CountingInhibitor>();
    OffloadActivity enabled(enabledInhibitor);
    // Here an empty result from begin counts as success, and it must leave a token and exactly one
    // begin on the inhibitor.
    const bool took = !enabled.begin().has_value() && enabled.token().has_value() && enabledInhibitor->begun == 1;
    enabled.finish();
    // finish must drop the token and call end exactly once.
    const bool released = !enabled.token().has_value() && enabledInhibitor->ended == 1;
    bool optional = false;
    // The disabled case is tried only if the enabled one passed, so one failure fails the single
    // check.
    if (took && released) {
        // Keep-awake switched off: the activity is made but never begun.
        auto disabledInhibitor = std::make_shared<CountingInhibitor>();
        bool heldNothing = false;
        {
            // Leaving the block destroys the activity, so the zero counts below also show that
            // destruction calls neither begin nor end.
            OffloadActivity disabled(disabledInhibitor);
            heldNothing = !disabled.token().has_value();
        }
        optional = heldNothing && disabledInhibitor->begun == 0 && disabledInhibitor->ended == 0;
    }
    reporter.check("Offload sleep assertion is optional and releases on completion", optional);
}

}  // namespace orvane::selftest::workflow
