// The tools' word table: one row per key, in English, Yiddish and Hebrew.
// A row whose key ends in "_w" is the Windows wording of the key without it
// and is used in its place; other systems' wording is in ../words.js, which
// also holds the rest of the page's rows. Placeholders in braces ({n}, {s},
// …) are filled by the caller; the order of the rows is the order the
// screens use them in.
import { currentPlatform, isOne, LANGS, ONE, PAGE, PLATFORM } from '../words.js';

export { LANGS };

export const WORDS = {
  files: ['files', 'טעקעס', 'קבצים'],
  new_h: ['New in v1.2', 'נײַ אין v1.2', 'חדש בגרסה 1.2'],
  wa: ['WhatsApp cleaner', 'WhatsApp־רייניקער', 'ניקוי WhatsApp'],
  wa_s: [
    'Big old videos, voice notes, forwarded copies',
    'גרויסע אַלטע ווידעאָס, קול־מעלדונגען, איבערגעשיקטע קאָפּיעס',
    'סרטונים ישנים וגדולים, הודעות קוליות, עותקים מועברים',
  ],
  sc: ['Screenshots cleaner', 'סקרינשאָט־רייניקער', 'ניקוי צילומי מסך'],
  sc_s: ['Old screenshots in one tap', 'אַלטע סקרינשאָטן מיט איין דריק', 'צילומי מסך ישנים בלחיצה אחת'],
  dl: ['Sort Downloads', 'סאָרטיר די אַראָפּלאָדונגען', 'סידור ההורדות'],
  dl_s: [
    'Pictures, Videos, Documents, Apps, Other',
    'בילדער, ווידעאָס, דאָקומענטן, פּראָגראַמען, אַנדערע',
    'תמונות, סרטונים, מסמכים, אפליקציות, אחר',
  ],
  ext: ['External drive', 'דרויסנדיקער דיסק', 'כונן חיצוני'],
  ext_s: [
    'WD Passport, USB: clean it or back up your PC to it',
    'WD Passport, USB: רייניק אים אויס אָדער היט אָפּ דײַן קאָמפּיוטער אויף אים',
    'WD Passport, USB: לנקות אותו או לגבות אליו את המחשב',
  ],
  back: ['‹ Back', '‹ צוריק', '‹ חזרה'],
  loading: ['Looking…', 'מע זוכט…', 'מחפש…'],
  all: ['All', 'אַלץ', 'הכול'],
  c_video: ['Videos', 'ווידעאָס', 'סרטונים'],
  c_voice: ['Voice notes', 'קול־מעלדונגען', 'הודעות קוליות'],
  c_images: ['Images', 'בילדער', 'תמונות'],
  c_docs: ['Documents', 'דאָקומענטן', 'מסמכים'],
  c_audio: ['Audio', 'אַודיאָ', 'אודיו'],
  c_gifs: ['GIFs', 'GIF־בילדלעך', 'קובצי GIF'],
  c_stickers: ['Stickers', 'סטיקערס', 'מדבקות'],
  c_other: ['Other', 'אַנדערע', 'אחר'],
  by_size: ['Biggest first', 'די גרעסטע פֿריִער', 'הגדולים קודם'],
  by_age: ['Oldest first', 'די עלטסטע פֿריִער', 'הישנים קודם'],
  only_dup: [
    'Only forwarded copies (same file twice)',
    'נאָר איבערגעשיקטע קאָפּיעס (די זעלבע טעקע צוויי מאָל)',
    'רק עותקים מועברים (אותו קובץ פעמיים)',
  ],
  copy: ['copy', 'קאָפּיע', 'עותק'],
  sent: ['sent', 'געשיקט', 'נשלח'],
  sel_all: ['Select all', 'אויסקלײַבן אַלץ', 'בחירת הכול'],
  sel_none: ['Clear', 'אָפּמאַרקירן', 'ניקוי הבחירה'],
  more: ['Show more', 'ווײַז מער', 'להציג עוד'],
  tick: ['Tick what to remove', 'צייכן אָן וואָס צו באַזײַטיקן', 'סמנו מה להסיר'],
  confirm: ['Confirm', 'באַשטעטיק', 'אישור'],
  cancel: ['Cancel', 'אָפּזאָגן', 'ביטול'],
  days_h: ['Older than', 'עלטער ווי', 'ישנים מ־'],
  d7: ['7 days', '7 טעג', '7 ימים'],
  d30: ['30 days', '30 טעג', '30 ימים'],
  d90: ['3 months', '3 חדשים', '3 חודשים'],
  d365: ['1 year', '1 יאָר', 'שנה'],
  sc_found: [
    '{n} screenshots older than that · {s}',
    '{n} סקרינשאָטן עלטער ווי דאָס · {s}',
    '{n} צילומי מסך ישנים מזה · {s}',
  ],
  sc_none: [
    'No screenshots that old. 🎉',
    'קיין אַזוי אַלטע סקרינשאָטן זײַנען נישטאָ. 🎉',
    'אין צילומי מסך ישנים כל כך. 🎉',
  ],
  dl_note: [
    'Loose files in your Downloads folder go into folders inside Downloads. Files still downloading are left alone. Nothing is deleted, and Undo puts them back.',
    'לויזע טעקעס אין דײַן Downloads־פֿאָלדער גייען אַרײַן אין פֿאָלדערס אינעווייניק אין Downloads. טעקעס וואָס ווערן נאָך אַראָפּגעלאָדן רירט מען נישט. גאָרנישט ווערט נישט אויסגעמעקט, און „צוריקמאַכן“ שטעלט זיי צוריק.',
    'קבצים שפזורים בתיקיית ההורדות עוברים לתיקיות בתוך Downloads. קבצים שעדיין יורדים נשארים במקומם. שום דבר לא נמחק, ו„ביטול הפעולה” מחזיר אותם.',
  ],
  dl_auto: [
    'Do it every time I open Halvo',
    'טו עס יעדעס מאָל ווען איך עפֿן Halvo',
    'לעשות זאת בכל פעם שאני פותח את Halvo',
  ],
  dl_auto_s: [
    'Halvo shows the new downloads when it opens; one tap on Confirm sorts them.',
    'Halvo ווײַזט די נײַע אַראָפּלאָדונגען ווען עס עפֿנט זיך; איין דריק אויף „באַשטעטיק“ סאָרטירט זיי.',
    'Halvo מציג את ההורדות החדשות כשהוא נפתח; לחיצה אחת על „אישור” מסדרת אותן.',
  ],
  dl_btn: ['Sort {n} files', 'סאָרטיר {n} טעקעס', 'לסדר {n} קבצים'],
  dl_none: [
    'Your Downloads folder is already sorted.',
    'דײַן Downloads־פֿאָלדער איז שוין סאָרטירט.',
    'תיקיית ההורדות שלך כבר מסודרת.',
  ],
  dl_c_h: ['Sort {n} downloads?', 'סאָרטירן {n} אַראָפּלאָדונגען?', 'לסדר {n} הורדות?'],
  dl_c_t: [
    'They move into folders inside Downloads. Nothing is deleted, and you can Undo.',
    'זיי גייען אַריבער אין פֿאָלדערס אינעווייניק אין Downloads. גאָרנישט ווערט נישט אויסגעמעקט, און מע קען עס צוריקמאַכן.',
    'הם יועברו לתיקיות בתוך Downloads. שום דבר לא נמחק, ואפשר לבטל.',
  ],
  dl_auto_banner: [
    'New downloads to sort. Check the list and tap Sort.',
    'נײַע אַראָפּלאָדונגען צו סאָרטירן. קוק איבער די רשימה און דריק „סאָרטיר“.',
    'יש הורדות חדשות לסדר. בדקו את הרשימה והקישו „לסדר”.',
  ],
  k_Pictures: ['Pictures', 'בילדער', 'תמונות'],
  k_Videos: ['Videos', 'ווידעאָס', 'סרטונים'],
  k_Music: ['Music', 'מוזיק', 'מוזיקה'],
  k_Documents: ['Documents', 'דאָקומענטן', 'מסמכים'],
  k_Apps: ['Apps', 'פּראָגראַמען', 'אפליקציות'],
  k_Other: ['Other', 'אַנדערע', 'אחר'],
  done_moved: ['{n} files moved', '{n} טעקעס אַריבערגעפֿירט', '{n} קבצים הועברו'],
  done_t: ['Undo puts everything back.', '„צוריקמאַכן“ שטעלט אַלץ צוריק.', '„ביטול הפעולה” מחזיר הכול למקומו.'],
  undo: ['↩ Undo this', '↩ מאַך עס צוריק', '↩ ביטול הפעולה'],
  undone: ['{n} files put back', '{n} טעקעס צוריקגעשטעלט', '{n} קבצים הוחזרו'],
  done: ['Done', 'פֿאַרטיק', 'סיום'],
  failed: ['{n} could not be moved', '{n} האָט מען נישט געקענט אַריבערפֿירן', '{n} לא הועברו'],
  ext_h: ['Pick the drive', 'קלײַב אויס דעם דיסק', 'בחרו את הכונן'],
  ext_note: [
    'Plug in the drive first (for example a WD My Passport). USB drives have no Recycle Bin, so extra copies go to the "Halvo Duplicates" folder on that drive, and Undo puts them back.',
    'שטעק קודם אַרײַן דעם דיסק (למשל אַ WD My Passport). אויף USB־דיסקן איז נישטאָ קיין מיסט־קאַסטן, דערפֿאַר גייען איבעריקע קאָפּיעס אין פֿאָלדער „\u2066Halvo Duplicates\u2069“ אויף יענעם דיסק, און „צוריקמאַכן“ שטעלט זיי צוריק.',
    'חברו קודם את הכונן (למשל WD My Passport). לכונני USB אין סל מחזור, ולכן עותקים מיותרים עוברים לתיקייה „\u2066Halvo Duplicates\u2069” שבכונן, ואפשר לבטל.',
  ],
  ext_none: [
    'No other drive found. Plug in the drive and tap Refresh.',
    'קיין אַנדער דיסק איז נישט געפֿונען. שטעק אַרײַן דעם דיסק און דריק „באַנײַען“.',
    'לא נמצא כונן נוסף. חברו את הכונן והקישו „רענון”.',
  ],
  refresh: ['Refresh', 'באַנײַען', 'רענון'],
  sysdrive: ['Windows is on this drive', 'Windows איז אויף דעם דיסק', 'Windows מותקן בכונן הזה'],
  free_of: ['{f} free of {t}', '{f} פֿרײַ פֿון {t}', '{f} פנויים מתוך {t}'],
  x_dupes: ['Find duplicates on this drive', 'געפֿין דופּליקאַטן אויף דעם דיסק', 'חיפוש כפילויות בכונן הזה'],
  x_org: ['Organize this drive', 'אָרדן אײַן דעם דיסק', 'סידור הכונן הזה'],
  x_backup: ['Back up my PC to this drive', 'היט אָפּ מײַן קאָמפּיוטער אויף דעם דיסק', 'גיבוי המחשב לכונן הזה'],
  x_backup_s: [
    'Documents, Pictures and Desktop are copied to "Halvo Backup" in a folder with today\'s date, only new or changed files. Nothing is ever deleted.',
    'דאָקומענטן, בילדער און דעסקטאָפּ ווערן קאָפּירט אין „\u2066Halvo Backup\u2069“, אין אַ פֿאָלדער מיט הײַנטיקער דאַטע, נאָר נײַע אָדער געענדערטע טעקעס. גאָרנישט ווערט קיינמאָל נישט אויסגעמעקט.',
    'המסמכים, התמונות ושולחן העבודה מועתקים ל„\u2066Halvo Backup\u2069” לתיקייה עם תאריך היום, רק קבצים חדשים או ששונו. שום דבר לא נמחק לעולם.',
  ],
  bk_plan: ["Checking what's new…", 'מע קוקט וואָס איז נײַ…', 'בודק מה חדש…'],
  bk_c_h: ['Copy {n} files ({s}) to the drive?', 'קאָפּירן {n} טעקעס ({s}) אויפֿן דיסק?', 'להעתיק {n} קבצים ({s}) לכונן?'],
  bk_c_t: [
    'From {src} to {dest}. {same} files are already backed up and are skipped. Nothing on your PC is changed or deleted.',
    'פֿון {src} קיין {dest}. {same} טעקעס זײַנען שוין אָפּגעהיט און מע לאָזט זיי איבער. אויף דײַן קאָמפּיוטער ווערט גאָרנישט נישט געענדערט און נישט אויסגעמעקט.',
    'מ־{src} אל {dest}. {same} קבצים כבר מגובים ולכן מדלגים עליהם. שום דבר במחשב לא משתנה ולא נמחק.',
  ],
  bk_nothing: [
    'Everything is already backed up on this drive. 🎉',
    'אַלץ איז שוין אָפּגעהיט אויף דעם דיסק. 🎉',
    'הכול כבר מגובה בכונן הזה. 🎉',
  ],
  bk_space: [
    'Not enough space: needs {s}, the drive has {f} free.',
    'נישט גענוג אָרט: מע דאַרף {s}, אויפֿן דיסק איז {f} פֿרײַ.',
    'אין מספיק מקום: נדרשים {s}, ובכונן פנויים {f}.',
  ],
  bk_copying: ['Backing up… {d} of {n}', 'מע היט אָפּ… {d} פֿון {n}', 'מגבה… {d} מתוך {n}'],
  stop: ['Stop', 'האַלט אָפּ', 'עצירה'],
  bk_done: ['{n} files backed up', '{n} טעקעס אָפּגעהיט', '{n} קבצים גובו'],
  bk_where: ['Saved in {d}', 'אָפּגעהיט אין {d}', 'נשמר ב־{d}'],
  open_folder: ['Open the backup folder', 'עפֿן דעם רעזערוו־פֿאָלדער', 'פתיחת תיקיית הגיבוי'],
  to_trash_w: [
    'Move {n} ({s}) to the Recycle Bin',
    'אַריבערפֿירן {n} ({s}) אין מיסט־קאַסטן',
    'העברת {n} ({s}) לסל המחזור',
  ],
  c_trash_h_w: [
    'Move {n} files to the Recycle Bin?',
    'אַריבערפֿירן {n} טעקעס אין מיסט־קאַסטן?',
    'להעביר {n} קבצים לסל המחזור?',
  ],
  c_trash_t_w: [
    'They go to the Windows Recycle Bin ({s}). Nothing is deleted forever, and you can Undo.',
    'זיי גייען אין Windows־מיסט־קאַסטן ({s}). גאָרנישט ווערט נישט אויסגעמעקט אויף אייביק, און מע קען עס צוריקמאַכן.',
    'הם עוברים לסל המחזור של Windows ({s}). שום דבר לא נמחק לצמיתות, ואפשר לבטל.',
  ],
  done_trash_w: ['{n} files in the Recycle Bin · {s}', '{n} טעקעס אין מיסט־קאַסטן · {s}', '{n} קבצים בסל המחזור · {s}'],
  wa_note_w: [
    'Lists the media WhatsApp Desktop saved, and files named like "WhatsApp Image/Video…" in Downloads, Desktop and Documents. Removed files go to the Recycle Bin, and Undo puts them back.',
    'מע ווײַזט די מעדיע וואָס WhatsApp Desktop האָט אָפּגעהיט, און טעקעס מיט נעמען ווי „\u2066WhatsApp Image/Video…\u2069“ אין Downloads, דעסקטאָפּ און דאָקומענטן. באַזײַטיקטע טעקעס גייען אין מיסט־קאַסטן, און „צוריקמאַכן“ שטעלט זיי צוריק.',
    'מוצגים קובצי המדיה ש־WhatsApp Desktop שמר, וקבצים בשמות כמו „\u2066WhatsApp Image/Video…\u2069” בהורדות, בשולחן העבודה ובמסמכים. קבצים שהוסרו עוברים לסל המחזור, ו„ביטול הפעולה” מחזיר אותם.',
  ],
  wa_none_w: [
    'No WhatsApp files found on this PC.',
    'אויף דעם קאָמפּיוטער זײַנען קיין WhatsApp־טעקעס נישט געפֿונען געוואָרן.',
    'לא נמצאו קובצי WhatsApp במחשב הזה.',
  ],
  sc_note_w: [
    'From Pictures\\Screenshots, OneDrive\\Pictures\\Screenshots, Videos\\Captures and screenshot files on the Desktop. They go to the Recycle Bin; Undo puts them back.',
    'פֿון \u2066Pictures\\Screenshots, OneDrive\\Pictures\\Screenshots, Videos\\Captures\u2069 און סקרינשאָט־טעקעס אויפֿן דעסקטאָפּ. זיי גייען אין מיסט־קאַסטן; „צוריקמאַכן“ שטעלט זיי צוריק.',
    'מ־\u2066Pictures\\Screenshots, OneDrive\\Pictures\\Screenshots, Videos\\Captures\u2069 ומקובצי צילום מסך שעל שולחן העבודה. הם עוברים לסל המחזור; „ביטול הפעולה” מחזיר אותם.',
  ],
  no_place: [
    'Pick the drive on the start screen, then tap the button.',
    'קלײַב אויס דעם דיסק אויפֿן אָנהייב־עקראַן, און דערנאָך דריק דעם קנעפּל.',
    'בחרו את הכונן במסך הפתיחה, ואז הקישו על הכפתור.',
  ],
};

const TABLES = [WORDS, PAGE, ONE];

// The row of a name: the system's own wording when it has one, else the
// Windows wording (a row named name + "_w"), else the row itself.
function rowOf(name, system) {
  const own = PLATFORM[system];
  if (own && Object.hasOwn(own, name)) return own[name];
  for (const table of TABLES) if (Object.hasOwn(table, name + '_w')) return table[name + '_w'];
  for (const table of TABLES) if (Object.hasOwn(table, name)) return table[name];
  return null;
}

// The text of a key in a language before its placeholders are filled: the
// wording for exactly one when the value `n` is 1 and the key has one, an
// empty cell falls back to English, an unknown key is shown as itself.
export function template(lang, key, values, system = currentPlatform()) {
  const row = (values && isOne(values.n) && rowOf(key + '_1', system)) || rowOf(key, system);
  if (!row) return key;
  const i = LANGS.indexOf(lang);
  return (i > 0 && row[i]) || row[0];
}

// Fills the placeholders that have a value; the others stay as written.
export function fill(text, values) {
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (m, name) =>
    Object.hasOwn(values, name) && values[name] != null ? String(values[name]) : m,
  );
}

// The text of a key in a language, on the page's system unless another is
// named, with its placeholders filled from `values`.
export function lookup(lang, key, values, system) {
  return fill(template(lang, key, values, system), values);
}
