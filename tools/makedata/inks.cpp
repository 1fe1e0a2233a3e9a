// The sprite inks (see inks.h).
#include "tools/makedata/inks.h"

namespace StandIn::Ink {

void ApplyInks(Art::Palette& palette, Tints tints) {
  Art::SetEntry(palette, Outline, {3, 2, 5});
  Art::Ramp(palette, Bone, Bone + BoneLevels - 1, {16, 14, 12}, {63, 61, 54});
  Art::Ramp(palette, Blood, Blood + BloodLevels - 1, {22, 0, 2}, {63, 14, 8});
  Art::Ramp(palette, Spirit, Spirit + SpiritLevels - 1,
            {tints.spirit.red / 4, tints.spirit.green / 4, tints.spirit.blue / 4}, tints.spirit);
  Art::Ramp(palette, Skin, Skin + SkinLevels - 1, {28, 18, 14}, {60, 46, 38});
  Art::Ramp(palette, Cloth, Cloth + ClothLevels - 1,
            {tints.cloth.red / 4, tints.cloth.green / 4, tints.cloth.blue / 4}, tints.cloth);
  Art::SetEntry(palette, Wood, {20, 11, 5});
  Art::SetEntry(palette, Wood + 1, {34, 20, 9});
  Art::SetEntry(palette, Glow, {63, 58, 22});
}

}  // namespace StandIn::Ink
