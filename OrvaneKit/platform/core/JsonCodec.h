#pragma once

#include <string>
#include <string_view>

#include "platform/core/Record.h"

// The record codec's entry points, without its templates (RecordJson.h). A big record declares with
// ORVANE_JSON_CODEC_EXTERN in its header that its codec is compiled once, in the one file that
// includes RecordJson.h and says ORVANE_JSON_CODEC_INSTANTIATE; every other file only calls it.
namespace orvane::Json {

template <Record R>
std::string encode(const R& record);
template <Record R>
R decode(std::string_view text);

}  // namespace orvane::Json

#define ORVANE_JSON_CODEC_EXTERN(Type)                                \
    namespace orvane::Json {                                          \
    extern template std::string encode<Type>(const Type& record);     \
    extern template Type decode<Type>(std::string_view text);         \
    }

#define ORVANE_JSON_CODEC_INSTANTIATE(Type)                           \
    namespace orvane::Json {                                          \
    template std::string encode<Type>(const Type& record);            \
    template Type decode<Type>(std::string_view text);                \
    }
