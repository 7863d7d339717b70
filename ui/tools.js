// Halvo's tools script: WhatsApp cleaner, Screenshots cleaner, Sort Downloads
// and External drive. It loads after app.js as a module and builds on the
// page's own modules (js/api.js, js/dom.js, js/format.js) rather than on
// globals. Each tool view registers itself with the shell (js/tools/shell.js)
// when imported; the shell opens only the views that did.
import { param } from './js/api.js';
import { startTools } from './js/tools/shell.js';
import './js/tools/wa.js';
import './js/tools/sc.js';
import './js/tools/dl.js';

startTools(param);
