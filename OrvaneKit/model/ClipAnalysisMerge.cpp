#include "model/ClipAnalysisMerge.h"

namespace orvane {

VideoClip mergedAnalysis(const VideoClip& now, const VideoClip& result, ClipAnalysis kind) {
    if (kind == ClipAnalysis::full) {
        // Named here are the fields the analysis does not own; a new field is the analysis's own.
        VideoClip clip = result;
        clip.id = now.id;
        clip.directorNotes = now.directorNotes;
        clip.shotMoments = now.shotMoments;
        clip.relinkedURL = now.relinkedURL;
        clip.decodedCompanion = now.decodedCompanion;
        clip.customLook = now.customLook;
        clip.lookDisabled = now.lookDisabled;
        if (now.colorProfile) clip.colorProfile = now.colorProfile;
        if (now.slate) clip.slate = now.slate;
        clip.dailyURL = now.dailyURL;
        clip.dailyIssue = now.dailyIssue;
        // The recorded name, not that of a relinked or decoded file read in its place.
        clip.fileName = now.fileName;
        return clip;
    }
    VideoClip clip = now;
    if (kind == ClipAnalysis::sourceCheck) {
        clip.hasMeasuredSize = result.hasMeasuredSize;
        clip.width = result.width;
        clip.height = result.height;
        clip.videoGateAlerts = result.videoGateAlerts;
    } else {
        clip.rollTakes = result.rollTakes;
    }
    clip.measuredFPS = result.measuredFPS;
    clip.audioGateAlerts = result.audioGateAlerts;
    clip.mainsHum = result.mainsHum;
    clip.rollAudioIssue = result.rollAudioIssue;
    return clip;
}

}  // namespace orvane
