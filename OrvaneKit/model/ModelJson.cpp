// The codec of the biggest records is compiled here once instead of in every file that saves or loads.
#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "platform/core/RecordJson.h"

ORVANE_JSON_CODEC_INSTANTIATE(orvane::ShootSession)
ORVANE_JSON_CODEC_INSTANTIATE(orvane::VideoClip)
