#pragma once

#include <string>

namespace orvane {

// The switches of one offload run: chosen on the offload page, kept in the job's journal, read by
// the ingest run and the card copy.
struct OffloadSettings {
    bool writeASCMHL = true;
    bool verifyReadBack = true;
    bool enableOnDeviceSpeech = false;
    std::string transcriptLocale = "en-US";
    // False stores every video unanalysed ("pending") for deferred analysis.
    bool analyzeDuringCopy = true;

    friend bool operator==(const OffloadSettings&, const OffloadSettings&) = default;
};

}  // namespace orvane
