/*
 * Creates the three prototype blocks once and publishes them in a static registration table. The
 * first request runs createPrototypes under a once flag; each creator picks a variant name and a
 * parameter table and leaves the rest to createPrototype. Ownership of the finished blocks goes to
 * LibraryOwner, while the table keeps plain pointers to them.
 */
#include "main/CustomWebBlockRegistration.hpp"

#include "main/CustomParameterTuningWebBlockParamDescs.hpp"
#include "main/CustomSignalVisualizationWebBlockParamDescs.hpp"
#include "main/CustomWebBlock.hpp"
#include "main/LibraryOwner.hpp"
#include "main/Utils.hpp"

#include "host/web_block.hpp"

#include <memory>
#include <iterator>
#include <mutex>

namespace vorlic_webblocks_customwebblocks {

namespace {

// The records must stay in the order of the array in createPrototypes, which fills the prototype
// pointers by index. That loop stops after three and leaves the all-zero record alone.
VxBlockRegistration registrationTable[] = {
    {kCustomWebBlockKind, "CustomWebBlock", nullptr},
    {kCustomWebBlockKind, "CustomTuningWebBlock", nullptr},
    {kCustomWebBlockKind, "CustomStandaloneWebBlock", nullptr},
    {0, nullptr, nullptr},
};

// Counts as done only when createPrototypes returns normally; an exception leaves it open for
// another attempt.
std::once_flag registrationOnce;

const ustring& blockTypeText() {
    static const ustring text = u"CustomWebBlock";
    return text;
}

const ustring& defaultBackgroundText() {
    static const ustring text = u"{\"color\":[0,0,0],\"show\":false}";
    return text;
}

/// One prototype; the variants differ only in their variant name and table.
std::unique_ptr<CustomWebBlock> createPrototype(VxBlockContext* context, const ustring& variantName,
                                                CustomWebBlockParamDescs* table) {
    // A named string, so that the characters behind c_str() stay alive during the constructor
    // call.
    const std::string typeName = utf16ToUtf8(blockTypeText());
    std::unique_ptr<CustomWebBlock> block(new CustomWebBlock(typeName.c_str(), context));
    WebBlock::initCoreDefaultBaseWebBlock(block.get(), "CustomWebBlock", ustring(), nullptr, false);
    // The table is attached before any value is written, because the ids used below belong to its
    // parameters.
    block->getDialogInfo()->setParameterList(table);
    WebBlock::initBaseWebBlockPrmDescs(block.get());
    block->setGrParamValue(block->dashboardPrmId("BindingVariant"), variantName);
    block->setGrParamValue(table->CustomBackgroundColor->getID(), defaultBackgroundText());
    return block;
}

std::unique_ptr<CustomWebBlock> createSingleSignalPrototype(VxBlockContext* context) {
    static const ustring variant = u"SingleSignal";
    return createPrototype(context, variant, CustomSignalVisualizationWebBlockParamDescs::getInstance());
}

std::unique_ptr<CustomWebBlock> createTuningPrototype(VxBlockContext* context) {
    static const ustring variant = u"ParameterOrVariable";
    return createPrototype(context, variant, CustomParameterTuningWebBlockParamDescs::getInstance());
}

// Shares its parameter table with the tuning prototype; the two blocks differ in their variant
// text.
std::unique_ptr<CustomWebBlock> createStandalonePrototype(VxBlockContext* context) {
    static const ustring variant = u"Standalone";
    return createPrototype(context, variant, CustomParameterTuningWebBlockParamDescs::getInstance());
}

void createPrototypes(VxBlockContext* context) {
    // All three or none: after a failure the next call tries again.
    std::unique_ptr<CustomWebBlock> made[] = {createSingleSignalPrototype(context), createTuningPrototype(context),
                                              createStandalonePrototype(context)};
    for (std::size_t i = 0; i < std::size(made); ++i) {
        // The plain pointer is taken before the move, which leaves made[i] empty.
        registrationTable[i].prototype = made[i].get();
        LibraryOwner::instance().adoptPrototype(std::move(made[i]));
    }
}

}  // namespace

VxBlockRegistration* customWebBlockRegistrationTable(VxBlockContext* context) {
    // Callers that arrive during the set-up wait until it ends. Should it throw, the exception
    // reaches this caller and a later call runs it again with its own context.
    std::call_once(registrationOnce, createPrototypes, context);
    return registrationTable;
}

}  // namespace vorlic_webblocks_customwebblocks
