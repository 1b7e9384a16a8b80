/*
 * Exercises the block base class through a probe block: zeroed allocation, parameter storage,
 * cloning and the lookup of blocks by handle. Parameters can be written in two ways, and much of
 * the file pins down the difference. A raw store by id just puts the value in place, while a set
 * by name goes through the descriptor, runs its setter, marks the value as changed by the user and
 * reports the change. The handle tests then check that a handle finds its block while that block
 * lives, also with several threads creating and deleting blocks.
 */
#include "probe_block.hpp"

#include "host/block.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using probe::ProbeBlock;
using probe::ProbeSetup;
using probe::SinkCapture;
using probe::u;
using probe::u8;

namespace {

// Looks at raw bytes, so padding and members without an initialiser count as well.
bool allZero(const void* p, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

}  // namespace

TEST(BlockAllocation, StorageStartsZeroFilledEvenWhenReused) {
    // Covers a small request, the size of a real block and a larger one, since an allocator may
    // serve different sizes from different places.
    for (std::size_t size : {std::size_t(64), sizeof(ProbeBlock), std::size_t(4096)}) {
        // Dirty a chunk of the same size first so that a plain malloc would
        // likely hand back non-zero bytes.
        void* dirty = std::malloc(size);
        std::memset(dirty, 0xAB, size);
        std::free(dirty);
        // Calling the operator directly gives storage on which no constructor has run, so the
        // zeros can come from nowhere but the operator. The array form is checked separately
        // because it is a function of its own, with its own matching delete.
        void* p = VXRootBlock::operator new(size);
        EXPECT_TRUE(allZero(p, size)) << size;
        VXRootBlock::operator delete(p);
        void* a = VXRootBlock::operator new[](size);
        EXPECT_TRUE(allZero(a, size)) << size;
        VXRootBlock::operator delete[](a);
    }
}

// The test framework builds a new fixture for each test, so setter counts, recorded changes and
// captured messages do not carry over from one to the next.
class BlockParams : public ::testing::Test {
protected:
    ProbeSetup setup;
    SinkCapture sink;
    ProbeBlock& block() { return *setup.prototype; }
};

TEST_F(BlockParams, RawStoreRunsNoSetterSendsNothingAndKeepsFlag) {
    const int id = setup.id("Plain");
    block().setGrParamValue(id, u("raw"));
    EXPECT_EQ(block().getGrParamUValue(id), u("raw"));
    EXPECT_EQ(setup.table.plainSetterCalls, 0);
    EXPECT_FALSE(block().getGrPrmChangedByUser(id));
    EXPECT_TRUE(block().changes.empty());

    // The notifying parameter stored raw does not reach the front end either.
    block().setGrParamValue(setup.id("Notified"), std::string("raw utf-8 \xC3\xA9"));
    // The bytes C3 A9 are the UTF-8 form of U+00E9, so the narrow overload has to decode its input
    // to UTF-16 and not widen it byte by byte.
    EXPECT_EQ(block().getGrParamUValue(setup.id("Notified")), u"raw utf-8 \u00e9");
    EXPECT_TRUE(sink.messages.empty());

    // A raw store after a user change leaves the flag set.
    block().setGrPrmChangedByUser(id, true);
    block().setGrParamValue(id, u("again"));
    EXPECT_TRUE(block().getGrPrmChangedByUser(id));
}

TEST_F(BlockParams, SetThroughDescriptorMarksUserRunsSetterAndReportsChange) {
    const int id = setup.id("Plain");
    // A null diagnostic means success. The checks that follow cover each effect of a set by name:
    // stored value, one setter call, user flag and change report.
    EXPECT_EQ(block().setParamByName("Plain", u("typed")), nullptr);
    EXPECT_EQ(block().getGrParamUValue(id), u("typed"));
    EXPECT_EQ(setup.table.plainSetterCalls, 1);
    EXPECT_TRUE(block().getGrPrmChangedByUser(id));
    EXPECT_EQ(block().changes, std::vector<std::string>{"Plain"});
    EXPECT_EQ(block().getParamByName("Plain"), u("typed"));

    // The notifying setter stores and sends under its bound key.
    EXPECT_EQ(block().setParamByName("Notified", u("hello")), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].block, &block());
    // The message carries the key bound to the parameter, not the parameter's own name "Notified".
    EXPECT_EQ(sink.messages[0].name, "notifiedKey");
    EXPECT_EQ(sink.messages[0].text(), "hello");
    EXPECT_EQ(block().getGrParamUValue(setup.id("Notified")), u("hello"));
}

TEST_F(BlockParams, RejectedOrThrowingSetterChangesNothing) {
    const int checked = setup.id("Checked");
    // A raw store supplies the old value without touching the flag or the change list, so both
    // must still be clear after the refusal.
    block().setGrParamValue(checked, u("before"));
    const vxsvDiagnostic d = block().setParamByName("Checked", u("bad"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:InvalidValue");
    EXPECT_EQ(block().getGrParamUValue(checked), u("before"));
    EXPECT_FALSE(block().getGrPrmChangedByUser(checked));
    EXPECT_TRUE(block().changes.empty());

    // An earlier user change survives a later rejected one.
    ASSERT_EQ(block().setParamByName("Checked", u("good")), nullptr);
    ASSERT_NE(block().setParamByName("Checked", u("bad")), nullptr);
    EXPECT_TRUE(block().getGrPrmChangedByUser(checked));
    EXPECT_EQ(block().getGrParamUValue(checked), u("good"));

    const int throwing = setup.id("Throwing");
    // An exception from a setter passes through to the caller and is not turned into a diagnostic.
    // The flag stays clear, and the change list still holds just the one accepted "Checked" from
    // above.
    EXPECT_THROW(block().setParamByName("Throwing", u("x")), std::runtime_error);
    EXPECT_FALSE(block().getGrPrmChangedByUser(throwing));
    EXPECT_EQ(block().changes, std::vector<std::string>{"Checked"});
}

TEST_F(BlockParams, UnknownAndReadOnlyParameters) {
    // Writing to an unknown name returns a diagnostic, while reading one throws. The two lookups,
    // findPrmDesc and prmId, answer with null and -1 instead, so a caller can test for a parameter
    // without handling errors.
    const vxsvDiagnostic unknown = block().setParamByName("NoSuchParameter", u("1"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->messageID().fullId(), "VxHost:params:UnknownParameter");
    ASSERT_EQ(unknown->arguments().size(), 1u);
    EXPECT_EQ(unknown->arguments()[0], u("NoSuchParameter"));
    EXPECT_NE(unknown->message().find(u("NoSuchParameter")), ustring::npos);
    EXPECT_NE(block().setParamArrayByName("NoSuchParameter", nullptr), nullptr);
    EXPECT_THROW(block().getParamByName("NoSuchParameter"), std::invalid_argument);
    EXPECT_THROW(block().getParamArrayByName("NoSuchParameter"), std::invalid_argument);
    EXPECT_EQ(block().findPrmDesc("NoSuchParameter"), nullptr);
    EXPECT_EQ(block().prmId("NoSuchParameter"), -1);

    // Read-only applies to sets by name; reading by name still works and gives the fixed value.
    const vxsvDiagnostic readOnly = block().setParamByName("ReadOnly", u("x"));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->messageID().fullId(), "VxHost:params:ReadOnlyParameter");
    EXPECT_EQ(block().getParamByName("ReadOnly"), u("fixed"));
    EXPECT_FALSE(block().getGrPrmChangedByUser(setup.id("ReadOnly")));
}

TEST_F(BlockParams, ArrayFormOfTextParameters) {
    // The smart pointer keeps ownership of the array, and the block is given a plain pointer to
    // read the text from.
    KxArrayPtr text(kxCreateString("from engine"));
    EXPECT_EQ(block().setParamArrayByName("Plain", text.get()), nullptr);
    EXPECT_EQ(block().getGrParamUValue(setup.id("Plain")), u("from engine"));
    // The array returned here belongs to the caller, hence the owning pointer around it.
    KxArrayPtr read(block().getParamArrayByName("Plain"));
    ASSERT_TRUE(kxIsChar(read.get()));
    EXPECT_EQ(kxGetUtf8String(read.get()), "from engine");

    KxArrayPtr number(kxCreateDoubleScalar(3));
    // A numeric array is refused for a text parameter. The 3 is not converted to "3", and the
    // earlier text stays in place.
    const vxsvDiagnostic d = block().setParamByName("Plain", number.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:InvalidValue");
    EXPECT_EQ(block().getGrParamUValue(setup.id("Plain")), u("from engine"));
}

TEST_F(BlockParams, UnsetValueIsNullAndInvalidIdsAreNeverStored) {
    const VXPrmDesc* plain = block().findPrmDesc("Plain");
    ASSERT_NE(plain, nullptr);
    // Null means that no value was stored. The pointer form can tell this apart from a stored
    // empty string, which getGrParamUValue cannot, as it returns an empty string in both cases.
    EXPECT_EQ(block().getGrPrmValue(plain), nullptr);
    EXPECT_EQ(block().getGrPrmValue(nullptr), nullptr);
    EXPECT_FALSE(block().hasGrParamValue(plain->getID()));
    // Changing only the flag does not make a value.
    block().setGrPrmChangedByUser(plain->getID(), true);
    EXPECT_EQ(block().getGrPrmValue(plain), nullptr);

    block().setGrParamValue(plain->getID(), ustring());
    const ustring* stored = block().getGrPrmValue(plain);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->empty());

    // Stores under -1 and 0 are dropped silently. As prmId returns -1 for an unknown name, a
    // failed lookup passed straight on leaves no stray value behind.
    block().setGrParamValue(-1, u("lost"));
    block().setGrParamValue(0, u("lost"));
    EXPECT_EQ(block().getGrParamUValue(-1), ustring());
    EXPECT_EQ(block().getGrParamUValue(0), ustring());
    EXPECT_FALSE(block().hasGrParamValue(-1));
}

TEST_F(BlockParams, BooleanAndEnumRawStores) {
    const int show = setup.id("ShowLabel");
    // Booleans are kept as the texts "on" and "off", not as "1" and "0".
    block().setGrBooleanParamValue(show, false);
    EXPECT_EQ(block().getGrParamUValue(show), u("off"));
    block().setGrBooleanParamValue(show, true);
    EXPECT_EQ(block().getGrParamValue(show), "on");
    const int orientation = setup.id("Orientation");
    // The raw store keeps the number as text, "2", while reading by name translates it to the
    // enum's label, "vertical". Code that mixes the two reads has to expect different strings.
    block().setGrEnumParamValue(orientation, 2);
    EXPECT_EQ(block().getGrParamValue(orientation), "2");
    EXPECT_EQ(block().getParamByName("Orientation"), u("vertical"));
}

TEST_F(BlockParams, CloneCopiesParametersAndFlagsWithANewHandle) {
    const int plain = setup.id("Plain");
    ASSERT_EQ(block().setParamByName("Plain", u("user text")), nullptr);
    // One value is set by the user and one stored raw, so the copy must reproduce the flag for
    // each parameter and not just set or clear them all.
    block().setGrParamValue(setup.id("Checked"), u("raw text"));

    std::unique_ptr<ProbeBlock> copy = setup.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getHandle(), block().getHandle());
    // The parameter table and the context are shared with the prototype by pointer; the values are
    // copied.
    EXPECT_EQ(copy->getParameterList(), &setup.table);
    EXPECT_EQ(copy->getTypeName(), "ProbeBlock");
    EXPECT_EQ(copy->getLabel(), u("Probe"));
    EXPECT_EQ(copy->getContext(), &setup.context);
    EXPECT_EQ(copy->getGrParamUValue(plain), u("user text"));
    EXPECT_TRUE(copy->getGrPrmChangedByUser(plain));
    EXPECT_EQ(copy->getGrParamUValue(setup.id("Checked")), u("raw text"));
    EXPECT_FALSE(copy->getGrPrmChangedByUser(setup.id("Checked")));
    EXPECT_EQ(copy->getGrParamUValue(setup.id("Value")), u("0"));

    // The copy's storage is its own.
    copy->setGrParamValue(plain, u("changed in copy"));
    EXPECT_EQ(block().getGrParamUValue(plain), u("user text"));
}

TEST(HandleRegistry, HandleFindsTheLiveBlockOnly) {
    ProbeSetup setup;
    // A bare pointer is used because the test deletes the block halfway through and then looks up
    // its old handle.
    ProbeBlock* copy = static_cast<ProbeBlock*>(setup.prototype->cloneBlock());
    const double handle = copy->getHandle();
    EXPECT_GT(handle, 0);
    // The second argument decides what a failed lookup does: false returns null, true throws.
    EXPECT_EQ(VXBlock::Handle2Block(handle, false), copy);
    EXPECT_EQ(VXBlock::Handle2Block(setup.prototype->getHandle()), setup.prototype.get());
    delete copy;
    EXPECT_EQ(VXBlock::Handle2Block(handle, false), nullptr);
    EXPECT_THROW(VXBlock::Handle2Block(handle, true), std::invalid_argument);
    // A handle is passed as a double, so a fractional value can arrive and must match no block.
    EXPECT_EQ(VXBlock::Handle2Block(0.5, false), nullptr);

    // Handles are not reused after a delete.
    std::unique_ptr<ProbeBlock> next = setup.clone();
    // The new block may well land at the address just freed. Its handle must differ all the same,
    // or an old handle would lead to an unrelated block.
    EXPECT_NE(next->getHandle(), handle);
    EXPECT_EQ(VXBlock::Handle2Block(handle, false), nullptr);
}

TEST(HandleRegistry, ConcurrentCreationLookupAndDeletion) {
    ProbeSetup setup;
    const double prototypeHandle = setup.prototype->getHandle();
    // The threads count failures in an atomic and the main thread checks the total once, after all
    // of them have finished.
    std::atomic<int> wrongLookups{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::unique_ptr<ProbeBlock> b(new ProbeBlock("Concurrent", nullptr));
                if (VXBlock::Handle2Block(b->getHandle(), false) != b.get()) ++wrongLookups;
                // The prototype lives throughout, so finding it must succeed even while other
                // threads add and remove entries.
                if (VXBlock::Handle2Block(prototypeHandle, false) != setup.prototype.get()) ++wrongLookups;
                // The handle is read before the reset because the block is gone afterwards. The
                // null lookup holds even though other threads are creating blocks, since handles
                // are not given out twice.
                const double h = b->getHandle();
                b.reset();
                if (VXBlock::Handle2Block(h, false) != nullptr) ++wrongLookups;
            }
        });
    }
    // The lambdas refer to locals of this test, so the threads must end before the count is read
    // and the setup is destroyed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrongLookups.load(), 0);
}

TEST(BlockDefaults, HostDefaultsOfTheBlockClass) {
    // This block has no parameter table. Lookups must cope with that: the id is -1 and a set
    // reports an unknown parameter. The base class cannot clone itself and returns null, so a
    // caller of cloneBlock has to allow for null.
    VXBlock plain("PlainBlock", nullptr);
    EXPECT_EQ(plain.cloneBlock(), nullptr);
    EXPECT_STREQ(plain.getDialogCreatorName(), "");
    EXPECT_EQ(plain.getBlockIconKey(), u("PlainBlock"));
    EXPECT_EQ(plain.getParameterList(), nullptr);
    EXPECT_EQ(plain.prmId("Value"), -1);
    const vxsvDiagnostic d = plain.setParamByName("Value", u("1"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VxHost:params:UnknownParameter");
}
