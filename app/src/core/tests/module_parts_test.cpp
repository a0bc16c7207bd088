#include "core/module_parts.hpp"

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

struct Hub {
  int wakes = 0;
};
struct Staged {};
struct NeverAdded;  // a module's part the core never sees defined

// Each part comes back as the one added, by its type alone; copies share it.
TEST(ModuleParts, APartComesBackByItsType) {
  orvane::core::ModuleParts parts;
  auto hub = std::make_shared<Hub>();
  parts.add(hub);
  parts.add(std::make_shared<Staged>());
  parts.get<Hub>().wakes++;
  EXPECT_EQ(hub->wakes, 1);
  EXPECT_EQ(parts.shared<Hub>(), hub);
  EXPECT_NE(parts.find<Staged>(), nullptr);
  const orvane::core::ModuleParts copy = parts;
  EXPECT_EQ(copy.find<Hub>(), hub);
  EXPECT_EQ(parts.find<NeverAdded>(), nullptr);
}

// A missing, empty or repeated part is a start-up fault, never a quiet null.
TEST(ModuleParts, MissingOrRepeatedPartsThrow) {
  orvane::core::ModuleParts parts;
  EXPECT_THROW(parts.get<Hub>(), std::logic_error);
  EXPECT_THROW((void)parts.shared<Hub>(), std::logic_error);
  EXPECT_THROW(parts.add(std::shared_ptr<Hub>()), std::invalid_argument);
  parts.add(std::make_shared<Hub>());
  EXPECT_THROW(parts.add(std::make_shared<Hub>()), std::logic_error);
}

// The start-up check names each listed part never added, in the list's
// order, incomplete ones too.
TEST(ModuleParts, MissingPartsNamesEachListedPartLeftOut) {
  orvane::core::ModuleParts parts;
  using List = orvane::core::PartList<Hub, Staged, NeverAdded>;
  const auto missing = orvane::core::missing_parts(parts, List{});
  ASSERT_EQ(missing.size(), 3u);
  EXPECT_TRUE(missing[0].ends_with("::Hub")) << missing[0];
  EXPECT_TRUE(missing[2].ends_with("::NeverAdded")) << missing[2];
  parts.add(std::make_shared<Hub>());
  parts.add(std::make_shared<Staged>());
  ASSERT_EQ(orvane::core::missing_parts(parts, List{}).size(), 1u);
  EXPECT_TRUE(orvane::core::missing_parts(parts, List{})[0].ends_with("::NeverAdded"));
}

}  // namespace
