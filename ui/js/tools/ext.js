// External drive: pick a drive other than the system's, then find duplicates
// on it, organize it, or back up Documents, Pictures and Desktop to it. The
// back-up asks the plan first, confirms, then follows the job until its done
// card, with Stop on the way.
import { api, ROUTES } from '../api.js';
import { byId, html, setHtml, toast } from '../dom.js';
import { iso, said, tHtml } from '../lang.js';
import { ask, fail, goHome, newTool, num, registerTool, showBusy, showDoneView, showView, sz, t } from './shell.js';

const POLL_MS = 700;
const HOME_WAIT_MS = 700;
const ACTION_WAIT_MS = 150;

function driveButton(d, picked) {
  const icon = d.kind === 'usb' ? '🔌' : '💽';
  const sizes = { f: sz(d.free), t: sz(d.total) };
  const sub = d.system ? t('sysdrive') : tHtml('free_of', sizes, { f: 'nobr', t: 'nobr' });
  const on = !d.system && d.path === picked;
  return html`<button
    class="v12-drive${on ? ' on' : ''}"
    type="button"
    data-act="pick"
    data-path="${d.path}"
    aria-pressed="${on ? 'true' : 'false'}"
    ${d.system ? html`disabled` : ''}
  >
    <span class="v12-ic" aria-hidden="true">${icon}</span>
    <span class="v12-main"><b><bdi>${d.name}</bdi></b><small>${sub}</small></span>
  </button>`;
}

function actions() {
  return html`<div class="v12-acts">
    <button class="v12-act" type="button" data-act="dupes"><b>🔍 ${t('x_dupes')}</b></button>
    <button class="v12-act" type="button" data-act="org"><b>🗂️ ${t('x_org')}</b></button>
    <button class="v12-act v12-act-main" type="button" data-act="backup">
      <b>🛟 ${t('x_backup')}</b><small>${t('x_backup_s')}</small>
    </button>
  </div>`;
}

function render(s) {
  const others = s.drives.filter((d) => !d.system);
  showView(html`<div class="card v12-sum">
      <h1 class="h">💽 ${t('ext')}</h1>
      <p class="v12-note">${t('ext_note')}</p>
    </div>
    <div class="v12-bar">
      <h2 class="h3">${t('ext_h')}</h2>
      <button class="ghost small" type="button" data-act="refresh">↻ ${t('refresh')}</button>
    </div>
    <div class="v12-drives">${s.drives.map((d) => driveButton(d, s.pick))}</div>
    ${others.length ? actions() : html`<p class="card v12-empty">${t('ext_none')}</p>`}`);
}

// The drive to keep when it is still there, else the first stick, else the first other drive.
function pickOf(others, keep) {
  if (others.some((d) => d.path === keep)) return keep;
  const usb = others.find((d) => d.kind === 'usb');
  return (usb || others[0] || {}).path || '';
}

// Hands the drive to the home screen's duplicate finder or organizer.
function onHome(s, button) {
  const drive = s.pick;
  goHome();
  setTimeout(() => {
    const place = [...document.querySelectorAll('#screen-home .place')].find((p) => p.dataset.path === drive);
    if (!place) return toast(t('no_place'));
    place.click();
    setTimeout(() => {
      const b = byId(button);
      if (b && !b.disabled) b.click();
    }, ACTION_WAIT_MS);
  }, HOME_WAIT_MS);
}

async function backup(s) {
  const drive = s.pick;
  const reopen = () => open({ keep: drive });
  showBusy(t('bk_plan'));
  let plan;
  try {
    plan = await api(ROUTES.backupPlan, { drive });
  } catch (e) {
    return fail(e);
  }
  if (!plan.new) {
    toast(t('bk_nothing'));
    return reopen();
  }
  if (plan.free >= 0 && plan.bytes > plan.free) {
    toast(t('bk_space', { s: sz(plan.bytes), f: sz(plan.free) }));
    return reopen();
  }
  const yes = await ask({
    title: t('bk_c_h', { n: num(plan.new), s: sz(plan.bytes) }),
    text: t('bk_c_t', { src: iso((plan.sources || []).join(', ')), dest: iso(plan.dest), same: num(plan.same) }),
  });
  if (!yes) return reopen();
  try {
    await api(ROUTES.backupStart, { drive });
  } catch (e) {
    return fail(e);
  }
  showBusy(t('bk_copying', { d: 0, n: num(plan.new) }));
  setHtml(byId('v12-pstop'), html`<button class="ghost" type="button" data-act="stop">${t('stop')}</button>`);
  follow(drive);
}

// Polls the job until it ends. Leaving the progress view stops the polling.
function follow(drive) {
  const bar = byId('v12-pb');
  const tick = async () => {
    let st;
    try {
      st = await api(ROUTES.backupStatus);
    } catch (e) {
      return fail(e);
    }
    if (!bar.isConnected) return;
    if (st.phase === 'error') {
      toast(said(st.error));
      return open({ keep: drive });
    }
    if (st.phase === 'done' || st.phase === 'cancelled') return showDone(st);
    byId('v12-pt').textContent = t('bk_copying', { d: num(st.done), n: num(st.total) });
    byId('v12-pc').textContent = sz(st.bytesDone) + ' / ' + sz(st.bytesTotal);
    const pct = st.bytesTotal > 0 ? Math.min(100, Math.max(2, (100 * st.bytesDone) / st.bytesTotal)) : 100;
    bar.style.width = pct + '%';
    setTimeout(tick, POLL_MS);
  };
  setTimeout(tick, POLL_MS);
}

function showDone(st) {
  const failed = Array.isArray(st.failed) ? st.failed : [];
  const dest = st.dest;
  showDoneView({
    big: t('bk_done', { n: num(Math.max(0, st.done - failed.length)) }),
    text: t('bk_where', { d: iso(dest) }),
    failed,
    undo: false,
    action: { label: '📂 ' + t('open_folder'), run: () => api(ROUTES.reveal, { path: dest }).catch(fail) },
  });
}

function act(s, name, el) {
  if (name === 'pick') {
    s.pick = el.dataset.path;
    return render(s);
  }
  if (name === 'refresh') return open({ keep: s.pick });
  if (name === 'dupes') return onHome(s, 'btn-dupes');
  if (name === 'org') return onHome(s, 'btn-org');
  if (name === 'backup') return backup(s);
  if (name === 'stop') {
    el.disabled = true;
    return api(ROUTES.backupCancel).catch(fail);
  }
}

async function open(options = {}) {
  showBusy(t('loading'));
  let drives;
  try {
    drives = await api(ROUTES.drives);
  } catch (e) {
    return fail(e);
  }
  drives = Array.isArray(drives) ? drives : [];
  const others = drives.filter((d) => !d.system);
  const s = newTool('ext', { drives, pick: pickOf(others, options.keep) });
  s.act = (name, el) => act(s, name, el);
  render(s);
}

registerTool('ext', open);
