// Parameter tables of the custom web block: the common table, which the two
// variant tables (CustomSignalVisualizationWebBlockParamDescs and
// CustomParameterTuningWebBlockParamDescs) extend. Each variant table is one
// object per process, created on first use and owned by the library until it
// is unloaded (LibraryOwner). Block thread only.
#pragma once

#include "main/ParamDescFactory.hpp"

#include "host/prm_desc_list.hpp"

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>

namespace vorlic_webblocks_customwebblocks {

/// The host's dashboard table followed by the six common parameters. The
/// table owns its descriptors and deletes them in reverse order.
class CustomWebBlockParamDescs : public vx_hmi::DashboardBlockPrmDescs {
public:
    CustomWebBlockParamDescs();
    ~CustomWebBlockParamDescs() override;
    /// "" here, "param" in the tuning table, "signal" in the signal table.
    virtual std::string getBindingType() const;

    VXPrmDesc* Configuration = nullptr;
    VXPrmDesc* updateConfig = nullptr;
    VXPrmDesc* dlgMetadata = nullptr;
    VXPrmDesc* fixedAspectRatio = nullptr;
    VXPrmDesc* CustomType = nullptr;
    VXPrmDesc* CustomBackgroundColor = nullptr;

    /// Number of parameters this class adds after the host's.
    static constexpr int kCommonParameterCount = 6;

    /// One parameter of a variant table: the member that keeps its
    /// descriptor, and the row it is made from.
    template <class Table>
    struct OwnedEntry {
        VXPrmDesc* Table::*member;
        ParamDescRow row;
    };

protected:
    /// The one table of class `Table` in the process, made on the first call
    /// and handed to the library's owner, which deletes it at unload.
    template <class Table>
    static Table* sharedInstance() {
        static Table* table = [] {
            auto made = std::make_unique<Table>();
            Table* raw = made.get();
            adoptByLibrary(std::move(made));
            return raw;
        }();
        return table;
    }

    /// Adds `desc` to the list and returns it (deleted again if adding fails).
    VXPrmDesc* addOwned(VXPrmDesc* desc);

    /// Makes and adds the descriptors of `entries` in order; if one fails,
    /// deletes those made so far and rethrows.
    template <class Table, std::size_t N>
    void addOwnedEntries(Table* table, const OwnedEntry<Table> (&entries)[N]) {
        try {
            for (const OwnedEntry<Table>& e : entries) table->*e.member = addOwned(makeParamDesc(e.row));
        } catch (...) {
            deleteOwnedEntries(table, entries);
            throw;
        }
    }

    /// Deletes the descriptors of `entries` in reverse order.
    template <class Table, std::size_t N>
    static void deleteOwnedEntries(Table* table, const OwnedEntry<Table> (&entries)[N]) {
        for (auto it = std::rbegin(entries); it != std::rend(entries); ++it) {
            delete (table->*it->member);
            table->*it->member = nullptr;
        }
    }

private:
    static void adoptByLibrary(std::unique_ptr<VXPrmDescList> table);
    void deleteOwned();
};

}  // namespace vorlic_webblocks_customwebblocks
