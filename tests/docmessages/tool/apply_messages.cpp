// Reads lines [document text, name, value text] and writes, per line, the
// host's answer {"outcome": ..., "document": text}: cross_check.mjs compares
// it with the page's.
#include "BlockDocumentMessages.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <iostream>
#include <string>

int main() {
    using Outcome = vxdemo::DocumentMessageResult::Outcome;
    std::string line;
    while (std::getline(std::cin, line)) {
        Poco::JSON::Parser parser;
        const auto input = parser.parse(line).extract<Poco::JSON::Array::Ptr>();
        const vxdemo::DocumentMessageResult r = vxdemo::applyDocumentMessage(
            input->getElement<std::string>(0), input->getElement<std::string>(1), input->getElement<std::string>(2));
        Poco::JSON::Object out;
        out.set("outcome", r.outcome == Outcome::Changed     ? "changed"
                           : r.outcome == Outcome::Unchanged ? "unchanged"
                                                              : "refused");
        if (r.outcome == Outcome::Changed) out.set("document", r.document);
        out.stringify(std::cout);
        std::cout << '\n';
    }
    return 0;
}
