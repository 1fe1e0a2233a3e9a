// The rising blur that dissolves the title cards.
#pragma once

namespace Graphics {

// One in-place filter pass over WorkPage, then WorkPage is shown.
void RisingBlurStep();

}  // namespace Graphics
