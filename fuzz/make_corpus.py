#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each target reads its input as a small program (fuzz/FuzzInput.hpp); the
helpers below write that format, so that the seeds reach the checks with the
classes of text that break JSON stacks: deep nesting, top-level scalars,
numbers out of range, invalid UTF-8, control characters, UTF-16 texts with
lone surrogates. Run it again after changing a target's input format.
"""
import os
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def u16(n):
    return struct.pack("<H", n)


def utf8(text):
    """anyText() as UTF-8 bytes (host conversion repairs invalid bytes)."""
    b = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text
    return b"\x00" + u16(len(b)) + b


def utf16(units):
    """anyText() as raw UTF-16 code units (lone surrogates kept)."""
    if isinstance(units, str):
        units = [ord(c) for c in units]
    return b"\x01" + u16(len(units)) + b"".join(u16(u) for u in units)


def units_of(text, insert=None):
    """Code units of `text` with `insert` units replacing the marker '@'."""
    out = []
    for c in text:
        if c == "@":
            out.extend(insert)
        else:
            out.extend(u16_units(c))
    return out


def u16_units(c):
    cp = ord(c)
    if cp < 0x10000:
        return [cp]
    cp -= 0x10000
    return [0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)]


def small(n):
    """number(): a small integer (int8)."""
    return bytes([0, n & 0xFF])


EDGES = ["0", "-0", "1", "-1", "0.5", "100", "255", "1e300", "-1e300", "1e-300", "max", "lowest", "denorm",
         "inf", "-inf", "nan"]


def edge(name):
    return bytes([100, EDGES.index(name)])


def raw(d):
    return bytes([200]) + struct.pack("<d", d)


# Texts that JSON stacks choke on (UTF-8 byte strings).
DEEP = b"{\"a\":" + b"[" * 200 + b"]" * 200 + b"}"
DEEP_OBJ = b"{\"a\":" + b"{\"a\":" * 140 + b"1" + b"}" * 140 + b"}"
HOSTILE = [
    b"", b"5", b"\"text\"", b"null", b"true", b"[1,2]", b"{}",
    b"{\"a\":1e400}", b"{\"a\":-1e400}", b"{\"a\":18446744073709551616}", b"{\"a\":-9223372036854775809}",
    b"{\"a\":\"\xff\xfe\"}", b"{\"a\":\"\xc0\xaf\"}", b"{\"a\":\"\xed\xa0\x80\"}", b"{\"a\":\"\xf4\x90\x80\x80\"}",
    b"{\"a\":\"\x01\x1f\"}", b"{\"a\":\"\\u0000\"}", b"{\"a\":\"\\ud800\"}", b"{\"a\":\"\\udc00\\ud800\"}",
    b"{\"a\":nan}", b"{\"a\":1} trailing", b"\xef\xbb\xbf{}", DEEP, DEEP_OBJ,
]

NAMES = ["cachedValues", "Configuration", "Orientation", "SelectedStateIndex", "fixedAspectRatio",
         "ValueChanged", "ValueChanging", "Value", "gaugeMin", "gaugeMax", "gaugeTickInterval", "scaleColors",
         "needleXLoc", "gaugeValue", "isLinearGauge", "gaugeArcColor", "GaugeMin", "ScaleColorsJSON",
         "updateConfig", ""]


def handled(name):
    return bytes([1, NAMES.index(name)])


def made_up(name):
    return b"\x00" + u16(len(name)) + name


CACHED = (b"{\"ScaleMin\":\"0\",\"ScaleMax\":\"100\",\"TickInterval\":\"auto\",\"fixedAspectRatio\":\"on\","
          b"\"DefaultColor\":[1,0,0],\"States\":[{\"value\":0,\"color\":[1,0,0]},{\"value\":1,\"color\":[0,1,0]}],"
          b"\"ScaleColors\":[{\"min\":0,\"max\":50,\"color\":[0,255,0]}],\"ButtonText\":\"Go\"}")
CONFIG = b"{\"settings\":{\"BindingType\":\"param\"},\"type\":\"CircularGauge\",\"msgId\":7,\"silentUpdate\":true}"


def param_updated():
    seeds = {}
    for kind in range(4):
        seeds[f"cached_{kind}"] = bytes([kind, 0]) + handled("cachedValues") + utf8(CACHED)
        seeds[f"silent_{kind}"] = bytes([kind, 1]) + handled("Configuration") + utf8(CONFIG)
    seeds["set_param_path"] = bytes([1, 2]) + handled("Configuration") + utf8(CONFIG.replace(b"true", b"false"))
    seeds["silent_not_bool"] = bytes([0, 0]) + handled("Configuration") + utf8(CONFIG.replace(b"true", b"\"yes\""))
    seeds["orientation"] = bytes([0, 0]) + handled("Orientation") + utf8(b"horizontal")
    seeds["selected_state"] = bytes([1, 3]) + handled("SelectedStateIndex") + utf8(b"2")
    seeds["gauge_keys"] = (bytes([3, 0]) + handled("gaugeMin") + utf8(b"abc") + handled("scaleColors")
                           + utf8(b"[{\"Min\":0}") + handled("GaugeMin") + utf8(b"5"))
    seeds["made_up_name"] = bytes([0, 0]) + made_up(b"\xff\x00name") + utf8(b"x")
    for i, text in enumerate(HOSTILE):
        seeds[f"hostile_config_{i:02d}"] = bytes([i % 3, i % 11]) + handled("Configuration") + utf8(text)
        seeds[f"hostile_cached_{i:02d}"] = bytes([i % 3, 0]) + handled("cachedValues") + utf8(text)
    lone = units_of("{\"settings\":{\"BindingType\":\"@\"},\"type\":\"Lamp\",\"silentUpdate\":true}", [0xD800])
    seeds["lone_surrogate_config"] = bytes([0, 0]) + handled("Configuration") + utf16(lone)
    seeds["lone_low_surrogate_cached"] = bytes([2, 0]) + handled("cachedValues") + utf16(
        units_of("{\"fixedAspectRatio\":\"@\"}", [0xDC00, 0x41]))
    return seeds


def tuning_update():
    seeds = {}
    events = ["ValueChanging", "ValueChanged", "ValueChange", "valuechanged", ""]
    texts = [b"42", b"1e3", b"-7.5", b"nan", b"-nan", b"nan(123)", b"inf", b"-Infinity", b"1e400", b" 5", b"5 ",
             b"1e", b"2+", b"0x10", b"", b"\xff", b"1,5", b"+7"]
    for binding in range(4):
        for kind in range(4):
            body = b""
            for i, t in enumerate(texts[:6] if binding == 0 else texts):
                body += bytes([0, 1, events.index("ValueChanged") if i % 2 else 0]) + utf8(t)
            seeds[f"events_{kind}_{binding}"] = bytes([kind, 1, binding]) + body[:400]
    seeds["publish_edges"] = bytes([0, 0, 1]) + b"".join(
        bytes([1]) + edge(e) for e in ["nan", "nan", "inf", "-0", "0", "max", "denorm"])
    seeds["publish_raw"] = bytes([3, 0, 1]) + bytes([1]) + raw(-1e308) + bytes([1]) + raw(float("nan"))
    seeds["drag_variable"] = (bytes([1, 1, 3]) + bytes([0, 1, 0]) + utf8(b"3") + bytes([3]) + small(1)
                              + bytes([0, 1, 1]) + utf8(b"4") + bytes([3]) + small(2) + bytes([2]) + utf8(b"9"))
    seeds["lone_surrogate_value"] = bytes([1, 1, 2]) + bytes([0, 1, 1]) + utf16([0x31, 0xD800])
    seeds["made_up_event"] = bytes([0, 1, 2]) + bytes([0]) + made_up(b"ValueChanged\x00") + utf8(b"1")
    return seeds


LEGACY = ["GaugeValue", "CenterOffsetX", "CenterOffsetY", "NeedleImage", "NeedleXPos", "NeedleYPos",
          "NeedleHeight", "NeedleWidth", "NeedleInitialRotation", "BackgroundImage", "GaugeMin", "GaugeMax",
          "GaugeArcDefined", "GaugeArcRadius", "GaugeArcStrokeWidth", "GaugeArcColor", "GaugeArcRotation",
          "GaugeArcRatio", "GaugeArcTransparency", "ValueArcTransparency", "ValueArcColor", "GaugeTickVisible",
          "GaugeTickTransparency", "GaugeTickColor", "ScaleColorsJSON"]


def setter(choice, *extra):
    return bytes([choice, *extra])


def param_setters():
    seeds = {}
    configuration = lambda text: setter(0) + text
    background = lambda text: setter(64) + text
    legacy = lambda name, text: setter(112, LEGACY.index(name)) + text
    enum = lambda which, text: setter(144, which) + text
    for kind in range(4):
        seeds[f"configuration_{kind}"] = bytes([1, kind, kind]) + configuration(utf8(CONFIG))
        seeds[f"background_{kind}"] = bytes([1, kind, 0]) + background(utf8(b"{\"color\":[0.5,0.5,0.5],\"show\":true}"))
    for i, text in enumerate(HOSTILE):
        seeds[f"hostile_configuration_{i:02d}"] = bytes([1, i % 3, i % 11]) + configuration(utf8(text))
        seeds[f"hostile_background_{i:02d}"] = bytes([1, i % 3, 0]) + background(utf8(text))
    for i, color in enumerate([b"\"#ff0000\"", b"\"#ff00\"", b"[0,0]", b"[2,0,0]", b"\"red\"", b"{}", b"[0,0,\"x\"]",
                               b"\"\"", b"null", b"[1e400,0,0]"]):
        seeds[f"background_color_{i}"] = bytes([1, 0, 0]) + background(utf8(b"{\"color\":" + color + b"}"))
    # Legacy texts that hold what a JSON string cannot carry as such.
    seeds["legacy_lone_surrogate"] = bytes([1, 0, 10]) + legacy("GaugeMin", utf16([0x35, 0xD800]))
    seeds["legacy_low_surrogate"] = bytes([1, 0, 0]) + legacy("NeedleImage", utf16([0xDFFF, 0xD800, 0x41]))
    seeds["legacy_invalid_utf8"] = bytes([1, 0, 0]) + legacy("GaugeArcColor", utf8(b"#\xff\xfe\xc0\xaf"))
    seeds["legacy_control"] = bytes([1, 0, 10]) + legacy("ScaleColorsJSON", utf8(b"\x00\x01\"\\\x7f"))
    seeds["legacy_on_empty"] = bytes([1, 0, 10]) + legacy("GaugeMax", utf8(b"5"))
    seeds["legacy_not_object"] = bytes([1, 0, 8]) + legacy("GaugeMax", utf8(b"5"))
    seeds["enum_name_lone_surrogate"] = bytes([1, 1, 3]) + enum(1, utf16([0x4F, 0xDC00]))
    seeds["enum_flag_off"] = bytes([1, 1, 3]) + enum(0, utf8(b"off")) + enum(1, utf8(b"Gear"))
    seeds["enum_loading"] = bytes([0, 1, 3]) + enum(1, utf8(b"TrafficLight")) + enum(0, utf8(b"on"))
    seeds["host_colours"] = bytes([1, 0, 0]) + setter(200, 1) + utf8(b"[0.2,0.4,0.6]") + setter(200, 2) + utf8(b"#123456")
    seeds["unknown_type_gate"] = bytes([1, 1, 9]) + enum(1, utf8(b"OnOff"))
    seeds["unknown_name"] = bytes([1, 0, 0]) + setter(250) + made_up(b"NoSuchParameter") + utf8(b"x")
    return seeds


def cached_values():
    seeds = {}
    variants = [CACHED,
                b"{\"ScaleMin\":\"abc\",\"ScaleMax\":1e308,\"TickInterval\":-5}",
                b"{\"ScaleMin\":\"0\"}",
                b"{\"DefaultColor\":[1,0]}", b"{\"DefaultColor\":\"red\"}", b"{\"DefaultColor\":[null,1,1]}",
                b"{\"States\":\"[]\"}", b"{\"States\":[1,2]}", b"{\"States\":[{\"value\":\"x\",\"color\":[1,1,1]}]}",
                b"{\"ScaleColors\":[{\"min\":0}]}", b"{\"ScaleColors\":{}}",
                b"{\"ScaleColors\":[{\"min\":0,\"max\":1,\"color\":[300,0,0]}]}",
                b"{\"fixedAspectRatio\":{\"deep\":[1,2,3]}}", b"{\"ButtonText\":[\"a\",{\"b\":null}]}"]
    for i, text in enumerate(variants + HOSTILE):
        seeds[f"cached_{i:02d}"] = bytes([i % 3, i % 11, 0]) + text
    seeds["lone_surrogate_member"] = bytes([0, 0, 1]) + u16(12) + b"".join(
        u16(u) for u in units_of("{\"Sc@\":\"x\"}", [0xD800, 0x41]))[:24]
    return seeds


def limits(values, storage=1):
    body = bytes([6, 1, len(values), len(values) - 1])
    for v in values:
        body += bytes([0, v & 0xFF]) if isinstance(v, int) else bytes([200]) + edge(v)[1:2]
    return body + bytes([storage])


def limits_raw(values, storage=1):
    body = bytes([6, 1, len(values), len(values) - 1])
    for v in values:
        body += bytes([200]) + raw(v)[1:]
    return body + bytes([storage])


def bands(count, lo=0, step=50, comps=(0, 199, 0), storage=1, column=1):
    body = bytes([8, 1, 1, count, column, 1])
    for _ in range(count):
        body += bytes([0]) + small(lo) + bytes([1, step]) + bytes(comps)
    return body + bytes([storage])


def states(count, colors=None, storage=1):
    body = bytes([9, 1, 1, count, 1, 0])
    for i in range(count):
        body += small(i)
    body += bytes([0, 0])
    body += bytes(colors if colors is not None else [255, 0, 0] * count)[:count * 3]
    return body + bytes([storage])


def engine_array_setters():
    seeds = {}
    # Parameter pick indexes follow each table's engine-array parameters:
    # single signal: ScaleColors, Limits, States, DefaultColor; tuning: Limits; gauge: ScaleColors, Limits.
    for cached in (0, 1):
        seeds[f"single_all_{cached}"] = (bytes([0, 0, cached]) + bytes([0]) + bands(2) + bytes([1]) + limits([0, 10, 100])
                                         + bytes([2]) + states(2) + bytes([3]) + bytes([0, 1, 3]) + small(-1) + small(128)
                                         + small(0) + bytes([1]))
    seeds["single_bad_limits"] = bytes([0, 0, 0]) + b"".join(
        bytes([1]) + limits(v) for v in ([0, 100, 100], [100, 10, 0], [0, 1, 2, 3], [5, 5]))
    seeds["limits_tiny_tick"] = bytes([3, 0, 0]) + bytes([1]) + limits_raw([0, 1e-300, 1e300])
    seeds["limits_nan"] = bytes([3, 0, 0]) + bytes([1]) + limits_raw([float("nan"), 1]) + bytes([1]) + limits_raw(
        [0.1, 0.30000000000000004])
    seeds["gauge_bands"] = bytes([3, 0, 0]) + bytes([0]) + bands(3) + bytes([0]) + bands(0) + bytes([0]) + bands(1, step=0)
    seeds["gauge_band_flags"] = bytes([3, 0, 0]) + bytes([0]) + bands(1, storage=0)[:-1] + bytes([0, 1])
    seeds["band_bad_colour"] = bytes([0, 0, 1]) + bytes([0]) + bands(1, comps=(0, 250, 0))
    seeds["states_shapes"] = bytes([0, 0, 1]) + bytes([2]) + states(0) + bytes([2]) + states(3, [1] * 9)
    seeds["tuning_limits"] = bytes([1, 1, 1]) + bytes([0]) + limits([-100, 0, 100])
    seeds["nested_cells"] = bytes([0, 0, 0]) + bytes([2, 10, 2, 2]) + bytes([1, 9, 1, 1, 3]) + bytes([1]) * 40
    return seeds


def gauge_scale_colors():
    seeds = {}
    texts = [b"[{\"Color\":[0,1,0],\"Max\":50,\"Min\":0}]", b"{\"Color\":[0,1,0],\"Max\":50,\"Min\":0}",
             b"[{\"Max\":50,\"Min\":0}]", b"[{\"Min\":0}]", b"[{\"Color\":[0,1],\"Max\":1,\"Min\":0}]",
             b"[{\"Color\":\"red\",\"Max\":\"5\",\"Min\":\"1\"}]", b"[1,2,3]", b"[[]]", b"[]", b"[{\"Min\":1e308,\"Max\":-1e308,\"Color\":[2,2,2]}]",
             b"[{\"Min\":true,\"Max\":null,\"Color\":[null,null,null]}]", b"[{\"Min\":0,\"Max\":1,\"Color\":[0,0,0,0]}]"]
    for i, text in enumerate(texts + HOSTILE):
        seeds[f"scale_colors_{i:02d}"] = b"\x00" + text
    seeds["lone_surrogate"] = b"\x01" + u16(4) + b"".join(u16(u) for u in [0x5B, 0xD800, 0x5D, 0x20])
    return seeds


def zcos_methods():
    seeds = {}
    call = lambda method, handle, *rest: bytes([method, handle, 1]) + b"".join(rest)
    name = lambda n: bytes([1, ["cachedValues", "Configuration", "SelectedStateIndex", "Orientation", "updateConfig",
                               "Value", ""].index(n)])
    seeds["each_method"] = (bytes([3, 1]) + call(0, 0) + call(1, 1, utf8(b"{\"not\":json")) +
                            call(2, 0, name("Value"), utf8(b"1")) + call(3, 1, name("SelectedStateIndex"), utf8(b"2")))
    seeds["gauge_and_unknown"] = bytes([0, 0]) + call(0, 2) + call(0, 185) + call(0, 205) + call(3, 2, name("Configuration"), utf8(CONFIG))
    seeds["notify_configuration"] = bytes([0, 0]) + call(3, 0, name("Configuration"), utf8(CONFIG)) + call(
        3, 0, name("Configuration"), utf8(b"[]")) + call(0, 0)
    seeds["notify_hostile"] = bytes([2, 2]) + b"".join(
        call(3, i % 2, name("Configuration"), utf8(t)) for i, t in enumerate(HOSTILE[:6]))
    seeds["lone_surrogates"] = bytes([1, 1]) + call(2, 0, bytes([0]) + u16(3) + b"a\xed\xa0", utf16([0xD800])) + call(
        1, 1, utf16([0xDC00, 0x7B]))
    seeds["wrong_arguments"] = bytes([0, 0]) + bytes([0, 0, 0, 3]) + bytes([4, 1, 1]) + u16(1) + b"x" + bytes([1]) + bytes(
        [10, 1, 1, 0, 1]) + bytes([7, 0, 5, 1])
    seeds["raw_handle"] = bytes([0, 0]) + bytes([0, 230, 1]) + raw(1.0) + bytes([0, 230, 1]) + raw(float("inf"))
    return seeds


def wire_decode():
    seeds = {}
    texts = [b"{\"type\":\"param\",\"handle\":1,\"name\":\"Configuration\",\"value\":\"{}\"}",
             b"{\"type\":\"param\",\"handle\":1,\"name\":\"cachedValues\",\"value\":{\"ScaleMin\":0}}",
             b"{\"type\":\"param\",\"handle\":1,\"name\":\"x\",\"value\":1e-7,\"id\":\"r1\"}",
             b"{\"type\":\"tuning\",\"handle\":2,\"event\":\"ValueChanged\",\"value\":\"42\"}",
             b"{\"type\":\"tuning\",\"handle\":2,\"event\":\"ValueChanging\",\"value\":1e308}",
             b"{\"type\":\"tuning\",\"handle\":2,\"event\":\"Other\",\"value\":1}",
             b"{\"type\":\"save\",\"id\":3}",
             b"{\"type\":\"param\",\"handle\":1e400,\"name\":\"x\",\"value\":\"y\"}",
             b"{\"type\":\"param\",\"handle\":\"1\",\"name\":\"x\",\"value\":null}",
             b"{\"type\":\"param\",\"handle\":1,\"name\":\"" + b"n" * 300 + b"\",\"value\":\"y\"}",
             b"{\"type\":\"" + "\u00e9".encode() * 40 + b"\"}",
             b"{\"type\":\"tuning\",\"handle\":1,\"event\":\"" + "\u20ac".encode() * 30 + b"\",\"value\":1}",
             b"{\"type\":\"param\",\"handle\":1,\"name\":\"\\u0000\",\"value\":\"\\ud83d\\ude00\"}",
             b"{\"type\":true}", b"{\"id\":{\"a\":1}}", b"[\"type\",\"param\"]"]
    for i, text in enumerate(texts + HOSTILE):
        seeds[f"message_{i:02d}"] = text
    return seeds


def history_query():
    """Query strings as they follow '?' in GET /api/history."""
    # The fixed store holds 1700000000000 .. 1700000150000 (Unix ms).
    queries = [b"names=speed", b"names=speed,level,flag&from=1700000000000&to=1700000150000&points=2",
               b"names=level&from=1700000140000&to=1700000150000&points=10000",
               b"names=speed,level&from=-1e9&to=1e13&points=7",
               b"names=flag&from=1700000149750&to=1700000149750", b"names=empty,speed&points=3", b"names=level&to=0",
               b"names=odd%20%22name%22%5C%01&points=4", b"names=speed%2Clevel", b"names=speed&from=10&to=5",
               b"names=nothing", b"names=speed,speed", b"names=speed,,level", b"names=&from=1",
               b"names=speed&points=1", b"names=speed&points=99999999", b"names=speed&from=nan&to=inf",
               b"names=speed&from=1e999", b"names=speed&from=%201", b"names=speed&limit=5",
               b"names=speed&names=level", b"names=%zz", b"names=speed%", b"names=%C3%A9%FF",
               b"names=speed#fragment&points=2", b"names=a&&&from", b"=&=&names=speed",
               b"names=" + b",".join(b"n%d" % i for i in range(33)), b"", b"\x00\xff names=speed",
               b"names=speed,odd%20%22name%22%5C%01&from=1700000000000.5&to=1700000030000.25&points=9",
               b"names=flag&from=-1e300&to=1e300", b"names=level&from=1700000120000&points=5"]
    return {f"query_{i:02d}": q for i, q in enumerate(queries)}


def model_file():
    """The embedded demo models and a few short hand-made files."""
    seeds = {}
    models = os.path.join(HERE, "..", "server", "models")
    for name in sorted(os.listdir(models)):
        if name.endswith(".json"):
            with open(os.path.join(models, name), "rb") as f:
                seeds["demo_" + name[:-5]] = f.read()
    files = [
        b"{\"format\":\"vx-demo-model/2\",\"pages\":[\"Main\"]}",
        b"{\"format\":\"vx-demo-model/1\",\"name\":\"x\",\"rate\":1000}",
        b"{\"format\":\"vx-demo-model/1\",\"rate\":1e-3}",
        b"{\"format\":\"vx-demo-model/2\",\"pages\":[\"A\",\"B\"],\"parameters\":{\"p\":-0,\"q\":1e308},"
        b"\"variables\":{\"v\":5e-324},\"units\":{\"p\":\"\u00b0C\",\"v\":\"m/s\\u00b2\"},"
        b"\"signals\":[{\"name\":\"s\",\"kind\":\"linear\",\"input\":\"p\",\"gain\":\"v\",\"offset\":0.1}],"
        b"\"blocks\":[{\"name\":\"b\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":\"signal\",\"target\":\"s\"},"
        b"\"layout\":{\"x\":0,\"y\":0,\"w\":2,\"h\":1,\"page\":\"B\"},\"configuration\":{\"a\":[1,\"\\u0000\"]}}],"
        b"\"trends\":[{\"name\":\"t\",\"series\":[\"s\",\"p\"],\"window\":30,"
        b"\"layout\":{\"x\":2,\"y\":0,\"w\":2,\"h\":2,\"page\":\"A\"}}],"
        b"\"alarms\":[{\"name\":\"hi\",\"signal\":\"s\",\"high\":1,\"deadband\":0.5,\"priority\":1,\"message\":\"\u00e9\"}],"
        b"\"mqtt\":{\"broker\":\"mqtt://127.0.0.1:1883\",\"publish\":{\"p\":\"a/b\"},\"subscribe\":{\"v\":\"c/d\"}}}",
        b"{\"format\":\"vx-demo-model/2\",\"pages\":[\"Main\"],\"enumTypes\":{\"E\":{\"labels\":[\"a\",\"b\"],"
        b"\"values\":[0,1]}},\"variables\":{\"e\":1},\"blocks\":[{\"name\":\"g\",\"kind\":\"CustomGaugeWebBlock\",\"binding\":{\"kind\":\"signal\",\"target\":\"w\"}}],\"signals\":[{\"name\":\"w\",\"kind\":\"sine\",\"amplitude\":1,\"frequency\":0.5,\"offset\":\"e\",\"phase\":90}]}",
        b"{\"format\":\"vx-demo-model/2\",\"pages\":[\"Main\"],\"signals\":[{\"name\":\"m\",\"kind\":\"mqtt\","
        b"\"topic\":\"plant/t\",\"field\":\"v\",\"staleAfter\":2}]}",
        b"{\"format\":\"vx-demo-model/3\"}", b"{\"format\":\"vx-demo-model/2\",\"pages\":[\"\"]}",
    ]
    for i, text in enumerate(files + HOSTILE):
        seeds[f"file_{i:02d}"] = text
    return seeds


def http_request():
    # Byte 0 picks how many piece sizes follow (0..7), then the request.
    reqs = {
        "get": b"GET /login.html HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n",
        "keepalive_two": b"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /x HTTP/1.1\r\nHost: a\r\n\r\n",
        "post_length": b"POST /api/script HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"a\":[1,2]}",
        "post_chunked": b"POST /api/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "bad_chunk": b"POST /api/x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nGET / HTTP/1.1\r\n\r\n",
        "length_and_chunked": b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "two_lengths": b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
        "plus_length": b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +2\r\n\r\nab",
        "two_hosts": b"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
        "http10": b"GET / HTTP/1.0\r\n\r\n",
        "http12": b"GET / HTTP/1.2\r\nHost: a\r\n\r\n",
        "gzip": b"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nxyz",
        "upgrade": b"GET /ws HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
    }
    seeds = {}
    for name, req in reqs.items():
        seeds[name] = bytes([0]) + req
        seeds[name + "_pieces"] = bytes([3, 1, 7, 2]) + req
    return seeds


def websocket_frames():
    # Byte 0: bit 0 deflate, the rest its window; byte 1: piece sizes that follow.
    def frame(opcode, payload, fin=True, rsv1=False, mask=b"\x01\x02\x03\x04"):
        head = bytes([(0x80 if fin else 0) | (0x40 if rsv1 else 0) | opcode])
        n = len(payload)
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))

    def deflated(text):
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        data = c.compress(text) + c.flush(zlib.Z_SYNC_FLUSH)
        return data[:-4]

    msg = b'{"type":"param","handle":1,"name":"x","value":"1"}'
    seeds = {
        "text": bytes([0, 0]) + frame(1, msg),
        "fragments": bytes([0, 2, 3, 9]) + frame(1, msg[:10], fin=False) + frame(9, b"hi") + frame(0, msg[10:]),
        "close": bytes([0, 0]) + frame(8, struct.pack(">H", 1000) + b"bye"),
        "bad_utf8": bytes([0, 0]) + frame(1, b"\xc3\x28"),
        "rsv1_plain": bytes([0, 0]) + frame(1, msg, rsv1=True),
        "deflate_text": bytes([13, 0]) + frame(1, deflated(msg), rsv1=True),
        "deflate_two": bytes([13, 1, 5]) + frame(1, deflated(msg), rsv1=True) + frame(1, deflated(msg), rsv1=True),
        "deflate_bomb": bytes([13, 0]) + frame(1, deflated(b"a" * 200000), rsv1=True),
    }
    return seeds


TARGETS = {
    "param_updated": param_updated,
    "tuning_update": tuning_update,
    "param_setters": param_setters,
    "cached_values": cached_values,
    "engine_array_setters": engine_array_setters,
    "gauge_scale_colors": gauge_scale_colors,
    "zcos_methods": zcos_methods,
    "wire_decode": wire_decode,
    "history_query": history_query,
    "model_file": model_file,
    "http_request": http_request,
    "websocket_frames": websocket_frames,
}


def main():
    for target, make in TARGETS.items():
        folder = os.path.join(CORPUS, target)
        # Keep inputs added by hand or by the fuzzer (regressions); rewrite the seeds.
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, "seed_" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
