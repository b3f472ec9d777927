#pragma once
// The historian's table on the server: one narrow row per item value, so
// that any SQL client reads one item over a time range with a plain SELECT:
//
//   CREATE TABLE vantor_history (
//     station text NOT NULL,              -- the station's name
//     item    text NOT NULL,              -- the item's name
//     time    timestamptz NOT NULL,       -- the measurement's time (UTC kept)
//     value   double precision,           -- the value when it is a number
//     text    text,                       -- else the value's text
//     PRIMARY KEY (station, item, time));
//
// The primary key stores a measurement once however often it is sent.
#include <string_view>

namespace vantor::historian {

inline constexpr std::string_view kHistoryTable = "vantor_history";

inline constexpr const char* kShapeRefusedMessage =
    "データベースの表 vantor_history は別の形で既にあるため、ヒストリアンに書き込めません。"
    "必要な形: station text, item text, time timestamptz, value double precision, text text、"
    "主キー (station, item, time)";

}  // namespace vantor::historian
