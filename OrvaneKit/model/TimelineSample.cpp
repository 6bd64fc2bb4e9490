#include "model/TimelineSample.h"

namespace orvane {

bool TimelineSample::isCleanFrame() const noexcept {
    // Written so that every comparison with a NaN fails the frame.
    return sharpness >= 22 && luma >= 0.08 && luma <= 0.94 && highlightClip < 0.35 && shadowClip < 0.72 &&
           motion < 0.65;
}

}  // namespace orvane
