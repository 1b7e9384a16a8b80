// Keeps the running model's operating values across a restart: an observer
// of the block thread's turns that hands every parameter and variable whose
// value changed (whoever wrote it: an operator, a script, a source) to the
// value file, and, at the start, the values to restore.
//
// Threading: onTurn() on the block thread; it compares a few numbers and
// queues the changed ones (ValueFile::put only queues): the disk is the
// file's writer thread's.
#pragma once

#include "TurnObserver.hpp"
#include "ValueFile.hpp"

#include <vector>

namespace vxdemo {

class KeptValues : public TurnObserver {
public:
    /// `file` outlives the observer.
    explicit KeptValues(ValueFile& file) : fFile(file) {}

    void onTurn(const TurnChanges& changes) override;

    /// A model was installed whose values are the kept ones or its file's:
    /// the next turn takes them as the baseline without writing them.
    void expectInstall() { fRebase = true; }

private:
    ValueFile& fFile;
    const void* fModel = nullptr;
    std::vector<double> fLast;  // parameters and variables, in Model::valueNames() order
    bool fRebase = true;
};

}  // namespace vxdemo
