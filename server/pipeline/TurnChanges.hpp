// What one turn of the block thread (one task or one simulation step)
// changed, handed whole to every observer at the turn's end. Built and read
// on the block thread only; observers get it by const reference and must not
// keep references into it past onTurn().
#pragma once

#include "AlarmEngine.hpp"
#include "ValueQuality.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

/// A value of the model that changed this turn. `index` counts the model's
/// values: below TurnChanges::signalCount a signal in the simulation's order,
/// from there a parameter or variable at `index - signalCount` of
/// Model::valueNames().
struct ValueChange {
    std::size_t index = 0;
    double value = 0;
    Stamp stamp;
};

/// A message a block sent its front end.
struct FrontEndMessage {
    enum class Kind {
        /// notifyWebContentOfParamUpdate: `handle`, `name`, and `text`
        /// (UTF-8) or `flag` when `isFlag`.
        Param,
        /// A publication: `channel`, `text` (the block's JSON text), `key`
        /// (the text's params.id, empty when it has none). A newer one with
        /// the same channel and key supersedes an older one.
        Publication,
    };
    Kind kind = Kind::Param;
    double handle = 0;
    std::string name;
    std::string channel;
    std::string key;
    std::string text;
    bool isFlag = false;
    bool flag = false;
};

/// The turn's front-end messages, in order: a view of the pipeline's own
/// store, whose texts keep their buffers from turn to turn (a step brings
/// one publication per block).
class FrontEndMessages {
public:
    FrontEndMessages() = default;
    FrontEndMessages(const FrontEndMessage* data, std::size_t size) : fData(data), fSize(size) {}
    const FrontEndMessage* begin() const { return fData; }
    const FrontEndMessage* end() const { return fData + fSize; }
    std::size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    const FrontEndMessage& operator[](std::size_t i) const { return fData[i]; }

private:
    const FrontEndMessage* fData = nullptr;
    std::size_t fSize = 0;
};

/// Something happened to the model as a whole.
struct ModelEvent {
    enum class Kind {
        /// A model was installed (start-up, reload, import): every block is new.
        Installed,
        /// The dashboard was edited (blocks, pages, trend panels).
        Edited,
        /// The alarm definitions were replaced.
        AlarmsReplaced,
    };
    Kind kind = Kind::Installed;
    /// How many of the turn's front-end messages came before it.
    std::size_t at = 0;
    /// Steps per second the model runs at (as of the event).
    double rate = 0;
};

struct TurnChanges {
    /// The running model at the turn's end (null before the first one).
    /// Observers read it; they do not change it.
    Model* model = nullptr;
    /// Signals come first in the indexes of `values`.
    std::size_t signalCount = 0;

    /// The turn was a simulation step.
    bool step = false;
    /// How many front-end messages the step had sent when it ended (before
    /// the work that followed it in the same turn).
    std::size_t stepAt = 0;
    /// Every value counts as changed (a step, or a model installed): read
    /// them from `model`; `values` is then empty.
    bool allValues = false;
    /// Otherwise: the values whose number or quality changed, in index order.
    std::vector<ValueChange> values;

    /// Handles of blocks whose record changed (configuration, error state),
    /// each once, since the turn's last Installed or Edited event.
    std::vector<double> blocks;
    /// Front-end messages in the order the blocks sent them.
    FrontEndMessages frontEnd;

    /// The alarm state machine the alarm entries refer to (null: none yet).
    const AlarmEngine* alarms = nullptr;
    /// Alarm transitions and actions, in order.
    std::vector<AlarmEvent> alarmEvents;
    /// Alarms whose status changed (an event, or its input's quality), each once.
    std::vector<std::size_t> alarmsChanged;

    /// Whole-model events, in order.
    std::vector<ModelEvent> modelEvents;

    /// True when the turn changed nothing an observer would act on.
    bool empty() const {
        return !step && !allValues && values.empty() && blocks.empty() && frontEnd.empty() && alarmEvents.empty() &&
               alarmsChanged.empty() && modelEvents.empty();
    }
};

}  // namespace vxdemo
