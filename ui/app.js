// Halvo's page script: each screen group wires its own buttons; this only
// starts them. Nothing is kept in the browser between visits; the server
// holds all state.
import { startDupes } from './js/dupes.js';
import { startHome } from './js/home.js';
import { startOrganize } from './js/organize.js';
import { startShell } from './js/shell.js';

startShell();
startDupes();
startOrganize();
startHome();
