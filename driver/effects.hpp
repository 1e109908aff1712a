// The driver's side of every effect, one function per place of the set-up phase, the frame loop and
// the shutdown. driver.cpp calls them in order and tests the settings flag that guards each place;
// conditions beyond that flag (text-line parameters, logo mode, wobble) are tested inside.
#pragma once

// Backgrounds (backgrounds.cpp).
void SetupTexturedQuads();  // set-up place 1 (tests its own condition)
void SetupStarfield();      // place 4, flag +0
void SetupColourCycle();    // place 5, flag +20
void SetupMovingBars();     // place 6, flag +16
void SetupBorderBars();     // place 7, flag +12
void DrawBorderBars();      // frame place 2
void DrawColourCycle();     // frame place 3
void DrawMovingBars();      // frame place 4
void DrawStarfield();       // frame place 5
void FreeStarfield();       // shutdown step 1 (always)
void FreeBarOne();          // shutdown step 2

// Texts (texts.cpp).
void StoreTexts();             // settings phase step 6
void SetupFont16();            // place 2, flags +4 or +36
void SetupFont32();            // place 3, flags +8 or +32
void SetupMainScroller16();    // place 11, flag +4
void SetupMainScroller32();    // place 12, flag +8
void SetupBottomLine();        // place 13, flag +36 (and KLUVTGI +8 inside)
void SetupTopLine();           // place 14, flag +32 (and KLUVTGI +0 inside)
void DrawMainScroller16();     // frame place 10
void DrawMainScroller32();     // frame place 11
void DrawTopLine();            // frame place 12
void DrawBottomLine();         // frame place 13
void FreeScrollers();          // shutdown step 3
void FreeFonts();              // shutdown step 4

// Music (driver.cpp).
void SetupMusic();  // place 8: clears the music flag when nothing can play
void FreeMusic();   // shutdown step 7, when the music flag is on

// Logo (logo.cpp).
void SetupLogo();                   // place 10, flag +28
void DrawLogo(bool bobsWereDrawn);  // frame place 8, flag +28
void FreeLogo();                    // shutdown step 6

// Vector bobs (bobs.cpp).
void SetupBobs();  // place 15, flag +40
void DrawBobs();   // frame place 7
void FreeBobs();   // shutdown step 5
