// How a named value from a block (its "Limits", "ScaleColors", "States"...)
// changes the block's configuration document. The plug-in library sends
// these to the front end and leaves the document alone; the host applies
// them here, once, to the document it stores. The rules are the page's
// (web/src/blocks/model.js applyMessage and updateConfig in web/src/blocks/block-document.js):
// the same document out for the same document and message in, which
// tests/docmessages checks against the page's own code under node.
//
// Pure functions, no host state; any thread.
#pragma once

#include <string>

namespace vxdemo {

/// What a named value did to a document.
struct DocumentMessageResult {
    enum class Outcome {
        Refused,    ///< not a name the document takes, or a malformed value
        Unchanged,  ///< taken, but the document stays as it was
        Changed     ///< `document` holds the new document
    };
    Outcome outcome = Outcome::Refused;
    /// The new document's compact JSON text when Changed; empty otherwise.
    std::string document;
};

/// True for the names applyDocumentMessage may change a document for; a
/// cheap filter before a message is queued. Other names are never applied.
bool isDocumentMessage(const std::string& name);

/// Applies the named value `value` (its text as the block sent it) to the
/// document `documentText` (a JSON object's text). A document text that is
/// not a JSON object refuses every message. Never throws.
DocumentMessageResult applyDocumentMessage(const std::string& documentText, const std::string& name,
                                           const std::string& value);

/// `documentText` (a JSON object's text) with "silentUpdate": true as its
/// first member: the form the library stores without its command path.
std::string withSilentUpdate(const std::string& documentText);

}  // namespace vxdemo
