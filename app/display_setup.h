// Settings of the display connection made before the application object
// exists.
#pragma once

// The live plot sends a narrow strip of new columns some thirty times a
// second. Through X11 shared memory every such upload makes Qt wait for the
// server's completion before it may paint the region again: a wake-up and a
// round trip per repaint. A plain image upload has nothing to wait for and,
// for strips this small, costs less. Leaves a setting the user made alone;
// other platforms do not read it.
void prefer_plain_image_upload();
