/*
 * Checks the message catalogue and the diagnostics built on it. A catalogue name and an id select
 * a sentence, into which arguments are filled; a diagnostic carries the id, the arguments and
 * optional extra text, and forms its message from the same sentence. Diagnostics are created from
 * an id, from a message class or from the exception being handled. The last test covers the
 * internal error type, which keeps the place it was raised next to its text.
 */
#include "host/diagnostic.hpp"
#include "host/message_catalog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using fl::i18n::to_utf8;

// One expected message. takesArgument says whether its sentence has a place for an argument, which
// the test checks in both directions.
struct Id {
    const char* catalog;
    const char* id;
    bool takesArgument;
};

// The list is kept by hand, so a message added to the catalogue is covered by this test once it is
// entered here too.
const Id kIds[] = {
    {"VorlicHMI:dialogs", "InvalidLimitsParam", false},
    {"VorlicHMI:dialogs", "GaugeScaleColorsPropertyType", false},
    {"VorlicHMI:dialogs", "InvalidEnumDataType", false},
    {"VorlicHMI:dialogs", "EnumDataTypeNotSet", false},
    {"VorlicHMI:dialogs", "GaugeInvalidLimits", false},
    {"CustomWebBlocks:messages", "InvalidDefaultColorParam", false},
    {"CustomWebBlocks:messages", "InvalidStatesParam", false},
    {"VorlicHMI:errors", "InvalidConfiguration", false},
    {"CustomWebBlocks:messages", "EmptyCustomBackgroundColorError", false},
    {"CustomWebBlocks:messages", "InvalidCustomBackgroundColorError", false},
    {"CustomWebBlocks:messages", "InvalidConfigurationText", false},
    {"VxHost:params", "UnknownParameter", true},
    {"VxHost:params", "ReadOnlyParameter", true},
    {"VxHost:params", "InvalidValue", true},
    {"VxHost:errors", "CaughtException", true},
    {"VxHost:errors", "EngineError", true},
};

TEST(MessageCatalog, KnowsEveryIdWithASentenceOfItsOwn) {
    for (const Id& m : kIds) {
        SCOPED_TRACE(std::string(m.catalog) + ":" + m.id);
        ASSERT_TRUE(host::hasMessage(m.catalog, m.id));
        // Every message gets an argument, including those that take none; for these the surplus
        // must be ignored and not appended.
        const std::string text = to_utf8(host::messageText(m.catalog, m.id, {u"ARG"}));
        // The length and the first character tell a real sentence from the bracketed name that an
        // unknown id produces.
        EXPECT_GT(text.size(), 10u);
        EXPECT_NE(text.front(), '<');
        EXPECT_EQ(text.find("{0}"), std::string::npos);
        // Compares two truth values, so the test fails both when an argument goes missing and when
        // it turns up in a sentence marked as taking none.
        EXPECT_EQ(text.find("ARG") != std::string::npos, m.takesArgument) << text;
    }
}

TEST(MessageCatalog, FillsArgumentsLiterally) {
    EXPECT_EQ(to_utf8(host::messageText("VxHost:params", "UnknownParameter", {u"ScaleMin"})),
              "The block has no parameter named 'ScaleMin'.");
    // An argument that looks like a placeholder or a format stays as it is.
    EXPECT_EQ(to_utf8(host::messageText("VxHost:errors", "CaughtException", {u"{0} %s %n {1}"})),
              "An error occurred: {0} %s %n {1}");
    // A missing argument leaves its place empty.
    EXPECT_EQ(to_utf8(host::messageText("VxHost:params", "UnknownParameter")), "The block has no parameter named ''.");
}

TEST(MessageCatalog, UnknownIdGivesItsNameInBrackets) {
    EXPECT_FALSE(host::hasMessage("VorlicHMI:dialogs", "NoSuchId"));
    EXPECT_EQ(to_utf8(host::messageText("VorlicHMI:dialogs", "NoSuchId")), "<VorlicHMI:dialogs:NoSuchId>");
    // The id exists, but in another catalogue. Both parts have to match.
    EXPECT_FALSE(host::hasMessage("NoCatalog", "InvalidLimitsParam"));
}

TEST(Diagnostic, FromMessageIdCarriesIdArgumentsAndText) {
    const vxsvDiagnostic d = vxsvCreateDiagnosticFromMessageID("VxHost:params", "InvalidValue", {u"Limits"});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->messageID().catalog, "VxHost:params");
    EXPECT_EQ(d->messageID().id, "InvalidValue");
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:InvalidValue");
    ASSERT_EQ(d->arguments().size(), 1u);
    EXPECT_EQ(d->arguments()[0], u"Limits");
    EXPECT_TRUE(d->extraText().empty());
    // The diagnostic must give the same sentence as a direct catalogue lookup, so the two cannot
    // drift apart.
    EXPECT_EQ(d->message(), host::messageText("VxHost:params", "InvalidValue", {u"Limits"}));
}

TEST(Diagnostic, FromMessageClassWithAndWithoutText) {
    // Empty extra text must leave the sentence unchanged, without a trailing space. With "band 2",
    // a single space joins the two.
    const vxsvDiagnostic plain = vxsvCreateDiagnostic(VorlicHMI::errors::InvalidConfiguration(), u"");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->messageID().fullId(), "VorlicHMI:errors:InvalidConfiguration");
    EXPECT_EQ(plain->message(), host::messageText("VorlicHMI:errors", "InvalidConfiguration"));

    const vxsvDiagnostic extra = vxsvCreateDiagnostic(VorlicHMI::errors::InvalidConfiguration(), u"band 2");
    EXPECT_EQ(extra->extraText(), u"band 2");
    EXPECT_EQ(extra->message(), host::messageText("VorlicHMI:errors", "InvalidConfiguration") + u" band 2");
}

TEST(Diagnostic, FromCatchClauseDescribesTheExceptionInFlight) {
    // Pairs something that throws with the text expected as the diagnostic's argument.
    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    // Standard exceptions give their what() text, and for the internal error that excludes file
    // and line. A thrown int has no text, so a fixed phrase stands in.
    const Case cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[] { throw VxInternalError("bad type", "f.cpp", 7, "fn"); }, "bad type"},
        {[] { throw 42; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        // Declared outside the try block so that it is still there for the checks after the
        // handler ends.
        vxsvDiagnostic d;
        try {
            c.raise();
        } catch (...) {
            // The call takes no argument and finds the exception by itself, so it has to be made
            // while the handler is running.
            d = vxsvCreateDiagnosticFromCatchClause();
        }
        ASSERT_TRUE(d);
        EXPECT_EQ(d->messageID().fullId(), "VxHost:errors:CaughtException");
        ASSERT_EQ(d->arguments().size(), 1u);
        EXPECT_EQ(to_utf8(d->arguments()[0]), c.text);
    }
    // Outside a catch clause there is nothing to describe, but still a diagnostic.
    const vxsvDiagnostic outside = vxsvCreateDiagnosticFromCatchClause();
    ASSERT_TRUE(outside);
    // The wording differs from the "unknown exception" given for a thrown int, which keeps the two
    // cases apart.
    EXPECT_EQ(to_utf8(outside->arguments().at(0)), "unknown error");
}

TEST(Diagnostic, InternalErrorKeepsWhereItWasRaised) {
    const VxInternalError e("unknown custom type", "CustomWebBlock.cpp", 120, "getCustomType");
    // what() returns the bare message; file, line and function are available just through their
    // own accessors.
    EXPECT_STREQ(e.what(), "unknown custom type");
    EXPECT_EQ(e.file(), "CustomWebBlock.cpp");
    EXPECT_EQ(e.line(), 120);
    EXPECT_EQ(e.function(), "getCustomType");
}

}  // namespace
