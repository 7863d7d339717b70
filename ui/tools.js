// Halvo's tools script: WhatsApp cleaner, Screenshots cleaner, Sort Downloads
// and External drive. It loads after app.js as a module and builds on the
// page's own modules (the routes in js/api.js, the confirm, done and Undo
// flow of js/confirm.js, js/done.js and js/undo.js) rather than on globals.
// Each tool view registers itself with the shell (js/tools/shell.js) when
// imported; the shell opens only the views that did.
import { param } from './js/api.js';
import { startTools } from './js/tools/shell.js';
import './js/tools/wa.js';
import './js/tools/sc.js';
import './js/tools/dl.js';
import './js/tools/ext.js';

startTools(param);
