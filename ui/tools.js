// Halvo's tools script: WhatsApp cleaner, Screenshots cleaner, Sort Downloads
// and External drive. It loads after app.js as a module and builds on the
// page's own modules (js/api.js, js/dom.js, js/format.js) rather than on
// globals. It adds its own block to the home screen and its own screen and
// dialog; until the tools arrive it adds nothing.
