// A model as the model file describes it: parameters, variables, enumerated
// data types, signals, their units and blocks. Plain data; see ModelFile
// for the text form.
#pragma once

#include "AlarmDefinition.hpp"
#include "BlockKinds.hpp"
#include "ModbusDefinition.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

/// An input of a signal: a fixed number, or the name of a parameter,
/// variable or signal whose current value is taken.
struct Operand {
    double number = 0;
    std::string name;  ///< empty: the number
    bool isName() const { return !name.empty(); }
};

/// A signal computed at every step. Kinds and their inputs:
///   "lag"       input, timeConstant (s): first-order lag toward input
///   "sine"      amplitude, frequency (Hz), offset, phase (degrees)
///   "threshold" input, threshold: 1 while input > threshold, else 0
///   "linear"    input, gain, offset: gain * input + offset
///   "mqtt"      no inputs: set by the messages on `topic` (see MqttBridge)
///   "modbus"    no inputs: read from a device (see ModbusDefinition)
struct SignalDefinition {
    std::string name;
    std::string kind;
    std::map<std::string, Operand> inputs;
    double initial = 0;  ///< value before the first step
    // Kind "mqtt" only.
    std::string topic;
    std::string field;      ///< empty: the payload is the number itself
    double staleAfter = 0;  ///< seconds without a message until stale; 0: never
    // Kind "modbus" only.
    ModbusPoint modbus;
};

/// The model's broker connection: where to connect and which parameters and
/// variables go out on (publish) or come in from (subscribe) which topics.
/// No password: that comes only from the host's options.
struct MqttDefinition {
    bool present = false;  ///< the file has the "mqtt" member
    std::string broker;    ///< mqtt://HOST:PORT or mqtts://HOST:PORT; may be empty
    std::string clientId;
    std::string username;
    std::vector<std::pair<std::string, std::string>> publish;    ///< name, topic
    std::vector<std::pair<std::string, std::string>> subscribe;  ///< name, topic
    std::string alarmTopic;  ///< where alarm transitions go; empty: not published
};

/// An enumerated data type: labels paired with values by position.
struct EnumTypeDefinition {
    std::vector<std::string> labels;
    std::vector<double> values;
};

struct BindingDefinition {
    std::string kind = bindings::kNone;  ///< one of the binding kinds (see BlockKinds)
    std::string target;         ///< the signal, parameter or variable name
};

/// Where the front end places the block: grid units on a page.
struct LayoutDefinition {
    double x = 0, y = 0, w = 1, h = 1;
    std::string page;  ///< one of ModelDescription::pages
};

/// A trend panel: named values drawn over time (see TrendPanel). Its name
/// shares one name space with the blocks'.
struct TrendDefinition {
    std::string name;
    std::string title;                ///< empty: the page shows the name
    std::vector<std::string> series;  ///< signals, parameters or variables, 1 to 10
    double window = 60;               ///< seconds shown while live
    LayoutDefinition layout;
};

/// A level a big-value item colours its value with from `at` up.
struct ItemThreshold {
    double at = 0;
    std::string level;  ///< "normal", "warning" or "alarm"
};

/// A grid item that is neither a block nor a trend panel: a text, a big
/// value, an image, a table of values or a button to another page (see
/// GridItem). Its name shares one name space with the blocks' and panels'.
/// Only the members of its kind are used.
struct ItemDefinition {
    std::string name;
    std::string kind;   ///< "text", "value", "image", "table" or "nav"
    std::string title;  ///< the header (a button's label); empty: none
    std::string text;   ///< text: paragraphs with **bold** and *italic*
    std::string value;  ///< value: the signal, parameter or variable shown
    std::string unit;   ///< value: shown after it; empty: the model's unit
    std::vector<ItemThreshold> thresholds;  ///< value: ascending `at`
    std::string image;  ///< image: the stored image's name (hash.ext)
    std::string alt;    ///< image: what it shows, for screen readers
    std::vector<std::string> rows;  ///< table: the names listed
    std::string target;             ///< nav: the page it goes to
    LayoutDefinition layout;
};

struct BlockDefinition {
    std::string name;
    std::string kind;  ///< one of blockKinds()
    BindingDefinition binding;
    LayoutDefinition layout;
    bool hasConfiguration = false;
    std::string configuration;  ///< compact JSON text of the document
    /// Set through the parameter descriptors (as "set_param" does), in order.
    std::vector<std::pair<std::string, std::string>> parameters;
    /// Stored as they are, without running any setter (values the front end
    /// reported, such as a custom gauge's keys).
    std::vector<std::pair<std::string, std::string>> storedValues;
};

struct ModelDescription {
    std::string name = "untitled";
    double rate = 50;  ///< steps per second
    std::vector<std::pair<std::string, double>> parameters;
    std::vector<std::pair<std::string, double>> variables;
    /// Parameters and variables of kind "modbus": name, where on which device.
    std::vector<std::pair<std::string, ModbusPoint>> modbusValues;
    std::vector<DeviceDefinition> devices;  ///< the "devices" member
    std::vector<std::pair<std::string, EnumTypeDefinition>> enumTypes;
    std::vector<SignalDefinition> signals;
    /// Unit text of a signal, parameter or variable ("km/h"), in file order;
    /// a name not listed has none.
    std::vector<std::pair<std::string, std::string>> units;
    std::vector<std::string> pages;  ///< the dashboard's pages (tabs), in order
    std::vector<BlockDefinition> blocks;
    MqttDefinition mqtt;
    std::vector<AlarmDefinition> alarms;  ///< see AlarmFile
    std::vector<TrendDefinition> trends;  ///< see TrendPanel
    std::vector<ItemDefinition> items;    ///< see GridItem
};

}  // namespace vxdemo
