#include <gtest/gtest.h>

#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/core/script/vbscript_engine.h"

namespace vantor::script {
namespace {

class FixedClock final : public Clock {
 public:
  DateTime t{2024, 3, 5, 7, 8, 9};
  DateTime now() override { return t; }
  std::int64_t uptimeMs() override { return 0; }
};

TEST(Smoke, Basic) {
  FixedClock clock;
  ItemTable items;
  VbScriptEngine engine(clock);
  EXPECT_EQ(engine.evaluate("1+2*3", items), "7");
}

}  // namespace
}  // namespace vantor::script
