// Stand-ins for the production desk's post-ingest calls and the speech permission request, until
// those actions are built beside the offload actions. Only the permission request does anything.

#include "app/OrvaneViewModel.h"

namespace orvane::app {

void OrvaneViewModel::productionIngestCompleted() {}

void OrvaneViewModel::refreshBoard() {}

void OrvaneViewModel::prepareReviewMedia(bool) {}

void OrvaneViewModel::authorizeSpeechIfNeeded(bool transcribe, std::function<void()> then) {
    SpeechService* speech = environment_.speech;
    if (!transcribe || !speech || speech->status() != SpeechAuthorization::notDetermined) return then();
    std::weak_ptr<OrvaneViewModel*> alive = alive_;
    UiDispatcher* ui = &environment_.ui;
    // The answer may come on any thread; the run goes on on the UI thread once it is stored.
    speech->requestAuthorization([alive, ui, then = std::move(then)](SpeechAuthorization answer) {
        ui->post([alive, then, answer] {
            if (const auto model = alive.lock()) {
                (**model).setSpeechAuthStatus(answer);
                then();
            }
        });
    });
}

}  // namespace orvane::app
