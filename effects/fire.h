// The fire of the final part: a heat field on WorkPage fed by random
// sparks on its bottom row and spread upwards by a four-tap filter, shown
// on Screen only where data40.dat is painted in the mask colour 170.
#pragma once

#include <cstdint>

namespace Effects {

// Positions 60 to 62: the picture fades in at 60, burns during 61 (one
// pass per retrace), fades out at 62.
void FireScene();

// DAC entries 0..168: black through red and yellow to (63, 63, 40).
void SetFirePalette();

// One random spark run on row 199 of WorkPage.
void SeedSparks();

// One filter pass over columns 30..269, rows 100..198 of WorkPage, each
// cell copied to Screen where PicturePage holds 170.
void FireStep();

// One spark run on a 64000-byte page for the draws a (0..19) and b
// (0..318): a > 10 gives 21 bytes of 169 from column b of row 199 (cut at
// the end of the page), otherwise 11 bytes of 0 ending at column b.
void PutSparkRun(uint8_t* page, uint16_t a, uint16_t b);

// The fire's random generator: a uniform integer 0..n-1 (n > 0), and its
// seed (SeedFireRandom is what FireScene calls with the clock).
uint16_t FireRandom(uint16_t n);
void SeedFireRandom(uint32_t seed);

}  // namespace Effects
