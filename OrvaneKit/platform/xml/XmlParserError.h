#pragma once

// Shared by the readers of this layer only: it names the parser's own types.

#include "platform/core/Error.h"
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>

#include <string>

namespace orvane::XmlParsing {

// The error a failed parse reports: the parser's code and its message with the line.
inline Error parserError(const xmlParserCtxt* context) {
    const xmlError* error = context ? &context->lastError : nullptr;
    if (!error || error->code == XML_ERR_OK)
        return Error(XmlDocument::parserErrorDomain, XML_ERR_INTERNAL_ERROR, "The XML document could not be parsed.");
    std::string detail = error->message ? error->message : "";
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    return Error(XmlDocument::parserErrorDomain, error->code,
                 "The XML document could not be parsed (line " + std::to_string(error->line) + "): " + detail + ".");
}

// A document type could define entities; nothing these readers take needs one.
inline Error documentTypeRefused() {
    return Error(XmlDocument::parserErrorDomain, XML_ERR_ENTITY_NOT_FINISHED,
                 "The XML document declares a document type, which is not accepted.");
}

}  // namespace orvane::XmlParsing
