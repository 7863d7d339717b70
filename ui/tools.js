// Halvo's tools script: WhatsApp cleaner, Screenshots cleaner, Sort Downloads
// and External drive. It adds its own block to the home screen and its own
// screen and dialog; until the tools arrive it adds nothing.
'use strict';
