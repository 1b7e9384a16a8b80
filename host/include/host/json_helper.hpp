// JSON helpers that the host offers to web blocks.
#pragma once

#include "host/ustring.hpp"

#include <Poco/JSON/Object.h>

#include <string>

class WebBlockPocoHelper {
public:
    /// Parses `text` into a JSON object. Gives an empty pointer for every text
    /// that yields no object: the empty text, malformed JSON, a top-level
    /// array or scalar, numbers out of range, nesting past 128 levels. Never
    /// throws. Objects keep no insertion order (members sorted by name).
    static Poco::JSON::Object::Ptr getJsonObj(const ustring& text);
    static Poco::JSON::Object::Ptr getJsonObj(const std::string& utf8);

    /// Compact serialisation (no spaces, no line breaks) as UTF-16; a null
    /// pointer gives the empty text. Non-finite numbers are written as null.
    static ustring stringifyJsonObjUString(const Poco::JSON::Object::Ptr& obj);
    static std::string stringifyJsonObj(const Poco::JSON::Object::Ptr& obj);
};
