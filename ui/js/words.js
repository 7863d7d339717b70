// The page's own word table (every screen outside the tools), the wording
// for a count of exactly one, and the one table of what differs between the
// systems Halvo runs on. Each row holds English, Yiddish and Hebrew, with the
// same placeholders in braces as the tools' table. A path or a list of paths
// inside a right-to-left sentence sits between U+2066 and U+2069 so that it
// reads left to right.
export const LANGS = ['en', 'yi', 'he'];

// A path or a short Latin list, kept left to right inside Yiddish or Hebrew.
const L = (s) => '\u2066' + s + '\u2069';

export const PAGE = {
  doc_title: ['Halvo · Clean up your PC', 'Halvo · רוים אויס דעם קאָמפּיוטער', 'Halvo · ניקוי המחשב'],
  home: ['Home', 'אָנהייב', 'דף הבית'],
  quit: ['Close Halvo', 'פֿאַרמאַך Halvo', 'סגירת Halvo'],
  quit_ask: ['Close Halvo?', 'פֿאַרמאַכן Halvo?', 'לסגור את Halvo?'],
  closed: [
    'Halvo is closed. You can close this tab.',
    'Halvo איז פֿאַרמאַכט. מע קען פֿאַרמאַכן דעם קוויטל.',
    'Halvo נסגר. אפשר לסגור את הלשונית.',
  ],
  no_key: [
    'This address has no key. Use the address Halvo printed when it started, or start Halvo again.',
    'די אַדרעס האָט נישט קיין שליסל. נוץ די אַדרעס וואָס Halvo האָט אויסגעדרוקט בײַם אָנהייבן, אָדער הייב אָן Halvo נאָך אַ מאָל.',
    'בכתובת הזו אין מפתח. השתמשו בכתובת ש־Halvo הדפיס כשהופעל, או הפעילו את Halvo מחדש.',
  ],
  stopped: [
    'Halvo stopped. Open it again.',
    'Halvo האָט זיך אָפּגעשטעלט. עפֿן עס נאָך אַ מאָל.',
    'Halvo הפסיק לפעול. פתחו אותו מחדש.',
  ],
  ver: [
    'Halvo for {os} v1.3 · PC cleaning runs only on this computer, nothing is uploaded',
    'Halvo פֿאַר {os} v1.3 · די רייניקונג גייט נאָר אויף דעם קאָמפּיוטער, גאָרנישט ווערט נישט אַרויפֿגעלאָדן',
    'Halvo ל־{os} גרסה 1.3 · הניקוי רץ רק במחשב הזה, שום דבר לא מועלה',
  ],
  ver_any: [
    'Halvo v1.3 · PC cleaning runs only on this computer, nothing is uploaded',
    'Halvo v1.3 · די רייניקונג גייט נאָר אויף דעם קאָמפּיוטער, גאָרנישט ווערט נישט אַרויפֿגעלאָדן',
    'Halvo גרסה 1.3 · הניקוי רץ רק במחשב הזה, שום דבר לא מועלה',
  ],

  // Home screen
  hero_a: ['Put your PC', 'ברענג דײַן קאָמפּיוטער', 'הכניסו את המחשב'],
  hero_b: ['in order.', 'אין אָרדענונג.', 'לסדר.'],
  hero_lead: [
    'Find duplicate files, free up space, and sort everything into neat folders.',
    'געפֿין טאָפּלטע טעקעס, באַפֿרײַ אָרט, און סאָרטיר אַלץ אין ציכטיקע פֿאָלדערס.',
    'מצאו קבצים כפולים, פנו מקום וסדרו הכול בתיקיות מסודרות.',
  ],
  web_t: [
    'Clean your Google Drive and Gmail too, with Halvo on the web',
    'רייניק אויס אויך דײַן Google Drive און Gmail, מיט Halvo אויפֿן וועב',
    'נקו גם את Google Drive ואת Gmail, עם Halvo ברשת',
  ],
  web_s: [
    'Big attachments · duplicate photos in Drive · old newsletters · files shared with everyone',
    'גרויסע צוגעלייגטע טעקעס · טאָפּלטע פֿאָטאָס אין Drive · אַלטע בולעטינען · טעקעס וואָס אַלע קענען זען',
    'קבצים מצורפים גדולים · תמונות כפולות ב־Drive · ניוזלטרים ישנים · קבצים ששותפו עם כולם',
  ],
  open_in: ['Open in:', 'עפֿענען אויף:', 'פתיחה בשפה:'],
  web_note: [
    'Opens in your web browser so Google sign-in works. Same safety: preview, Confirm, Trash only, Undo.',
    'עס עפֿנט זיך אין דײַן בראַוזער, כּדי דאָס אַרײַנלאָגירן מיט Google זאָל אַרבעטן. די זעלבע זיכערקייט: פֿאָרויסקוק, באַשטעטיקן, נאָר אין מיסט־קאַסטן, צוריקמאַכן.',
    'נפתח בדפדפן כדי שההתחברות עם Google תעבוד. אותה בטיחות: תצוגה מקדימה, אישור, רק לאשפה, ביטול.',
  ],
  pick_h: ['1. Pick a drive or folder', '1. קלײַב אויס אַ דיסק אָדער פֿאָלדער', '1. בחרו כונן או תיקייה'],
  browse: ['📂 Choose another folder…', '📂 קלײַב אויס אַן אַנדער פֿאָלדער…', '📂 בחירת תיקייה אחרת…'],
  selected: ['Selected', 'אויסגעקליבן', 'נבחר'],
  skip: [
    'Skip Windows & program folders',
    'איבערהיפּערן Windows און פּראָגראַם־פֿאָלדערס',
    'דילוג על תיקיות Windows ותוכנות',
  ],
  skip_s: [
    'Windows, Program Files, AppData and other system folders are left alone. Recommended.',
    L('Windows, Program Files, AppData') + ' און אַנדערע סיסטעם־פֿאָלדערס רירט מען נישט אָן. רעקאָמענדירט.',
    'לא נוגעים ב־' + L('Windows, Program Files, AppData') + ' ובשאר תיקיות המערכת. מומלץ.',
  ],
  look: ['Same picture check', 'דאָס זעלבע בילד', 'בדיקת תמונה זהה'],
  look_s: [
    'Also finds the same photo saved with another name or in another size, by looking at the picture itself. Names are never used.',
    'געפֿינט אויך דאָס זעלבע פֿאָטאָ אונטער אַן אַנדער נאָמען אָדער אין אַן אַנדער גרייס, לויטן בילד אַליין. נעמען ווערן קיינמאָל נישט גענוצט.',
    'מוצא גם את אותה תמונה שנשמרה בשם אחר או בגודל אחר, לפי התמונה עצמה. השמות אף פעם לא משמשים לכך.',
  ],
  do_h: ['2. What should Halvo do?', '2. וואָס זאָל Halvo טאָן?', '2. מה Halvo יעשה?'],
  dupes: ['Find duplicates', 'געפֿין טאָפּלטע', 'חיפוש כפילויות'],
  dupes_s: [
    'Same file twice? Keep one, extras go to the Recycle Bin.',
    'די זעלבע טעקע צוויי מאָל? האַלט איינע, די איבעריקע גייען אין מיסט־קאַסטן.',
    'אותו קובץ פעמיים? שומרים אחד, והעותקים הנוספים עוברים לסל המחזור.',
  ],
  org: ['Organize files', 'סאָרטיר טעקעס', 'סידור קבצים'],
  org_s: [
    'Pictures, Videos, Music (by singer), Documents.',
    'בילדער, ווידעאָס, מוזיק (לויט זינגער), דאָקומענטן.',
    'תמונות, סרטונים, מוזיקה (לפי זמר), מסמכים.',
  ],
  last_org: ['Last organize', 'לעצטע סאָרטירונג', 'הסידור האחרון'],
  last_clean: ['Last clean-up', 'לעצטע רייניקונג', 'הניקוי האחרון'],
  undo_moved: ['{n} files moved on {when}', '{n} טעקעס אַריבערגעפֿירט דעם {when}', '{n} קבצים הועברו ב־{when}'],
  undo_removed: ['{n} files removed on {when}', '{n} טעקעס באַזײַטיקט דעם {when}', '{n} קבצים הוסרו ב־{when}'],
  undo_card: ['↩ Undo', '↩ צוריקמאַכן', '↩ ביטול'],
  fine: [
    'Nothing is moved or deleted until you check the list and press Confirm. Duplicates go to the Recycle Bin, never deleted forever.',
    'גאָרנישט ווערט נישט אַריבערגעפֿירט אָדער אויסגעמעקט איידער דו קוקסט איבער די רשימה און דריקסט „באַשטעטיק“. טאָפּלטע טעקעס גייען אין מיסט־קאַסטן און ווערן קיינמאָל נישט אויסגעמעקט אויף אייביק.',
    'שום דבר לא מועבר או נמחק לפני שתבדקו את הרשימה ותלחצו על „אישור”. קבצים כפולים עוברים לסל המחזור, ולא נמחקים לצמיתות.',
  ],

  // Folder picker and confirmation
  pick_folder: ['Choose a folder', 'קלײַב אויס אַ פֿאָלדער', 'בחירת תיקייה'],
  use_folder: ['Use this folder', 'נעם דעם פֿאָלדער', 'שימוש בתיקייה הזו'],
  up: ['⬆️ Up one level', '⬆️ איין שטאַפּל העכער', '⬆️ רמה אחת למעלה'],
  sys_skip: ['system, skipped', 'סיסטעם, איבערגעהיפּערט', 'מערכת, מדלגים'],
  no_dirs: ['No folders inside ({n} files)', 'קיין פֿאָלדערס אינעווייניק ({n} טעקעס)', 'אין תיקיות בפנים ({n} קבצים)'],
  and_more: ['…and {n} more', '…און נאָך {n}', '…ועוד {n}'],

  // Done screen and undo
  fail_head: [
    '{n} files could not be moved{why}:',
    '{n} טעקעס האָט מען נישט געקענט אַריבערפֿירן{why}:',
    '{n} קבצים לא הועברו{why}:',
  ],
  why_busy: ['maybe open in another program', 'אפֿשר אָפֿן אין אַן אַנדער פּראָגראַם', 'אולי פתוחים בתוכנה אחרת'],
  why_perm: ['no permission to change them', 'קיין רשות זיי צו ענדערן', 'אין הרשאה לשנות אותם'],
  or: [', or ', ', אָדער ', ', או '],
  undo_ask: [
    'Put the files back where they were?',
    'שטעלן די טעקעס צוריק וווּ זיי זײַנען געווען?',
    'להחזיר את הקבצים למקום שבו היו?',
  ],
  undo_failed: [', {n} could not', ', {n} האָט מען נישט געקענט', ', {n} לא הוחזרו'],
  undo_working: ['Putting back…', 'מע שטעלט צוריק…', 'מחזיר למקום…'],
  undo_kept: [
    'The files below stay where they are now; Undo tries them again.',
    'די טעקעס אונטן בלײַבן וווּ זיי זײַנען איצט; „צוריקמאַכן“ פּרוּווט זיי נאָך אַ מאָל.',
    'הקבצים שלמטה נשארים איפה שהם עכשיו; „ביטול הפעולה” ינסה להחזיר אותם שוב.',
  ],
  undo_leave: [
    'Leave these and undo the batch before',
    'לאָז זיי און מאַך צוריק די פֿריִערדיקע פּעולה',
    'להשאיר אותם ולבטל את הפעולה הקודמת',
  ],
  undo_leave_ask: [
    'Leave these files where they are now, and undo the batch before?',
    'לאָזן די טעקעס וווּ זיי זײַנען איצט, און צוריקמאַכן די פֿריִערדיקע פּעולה?',
    'להשאיר את הקבצים האלה איפה שהם עכשיו, ולבטל את הפעולה הקודמת?',
  ],
  of_n: ['{d} of {n}', '{d} פֿון {n}', '{d} מתוך {n}'],

  // Progress of a scan
  scan_t: ['Looking through your files…', 'מע קוקט דורך דײַנע טעקעס…', 'עובר על הקבצים שלך…'],
  starting: ['Starting…', 'מע הייבט אָן…', 'מתחיל…'],
  scan_found: ['{n} files found · {s}', '{n} טעקעס געפֿונען · {s}', '{n} קבצים נמצאו · {s}'],
  files_sec: ['{n} files/second', '{n} טעקעס/סעקונדע', '{n} קבצים לשנייה'],
  secs: ['{n} s', '{n} סעק׳', '{n} שנ׳'],
  hash_t: ['Comparing files…', 'מע פֿאַרגלײַכט טעקעס…', 'משווה קבצים…'],
  scan_cmp: ['{n} files · compared {d} of {t}', '{n} טעקעס · פֿאַרגליכן {d} פֿון {t}', '{n} קבצים · הושוו {d} מתוך {t}'],
  scan_read: ['reading {s}/s', 'מע לייענט {s}/סעק׳', 'קורא {s} לשנייה'],
  pic_t: ['Comparing pictures…', 'מע פֿאַרגלײַכט בילדער…', 'משווה תמונות…'],
  scan_pics: [
    '{n} files · looked at {d} of {t} pictures',
    '{n} טעקעס · געקוקט אויף {d} פֿון {t} בילדער',
    '{n} קבצים · נבדקו {d} מתוך {t} תמונות',
  ],
  pic_way: ['by the picture itself, not the name', 'לויטן בילד אַליין, נישט לויטן נאָמען', 'לפי התמונה עצמה, לא לפי השם'],
  pw_thumb: ['{n} from previews', '{n} פֿון פֿאָרויסבילדלעך', '{n} מתמונות ממוזערות'],
  pw_dc: ['{n} quick', '{n} גיך', '{n} מהיר'],
  pw_full: ['{n} full', '{n} גאַנץ', '{n} מלא'],
  pw_fail: ['{n} unreadable', '{n} נישט צו לייענען', '{n} לא קריאים'],
  scan_stopped: ['Scan stopped', 'דאָס זוכן איז אָפּגעשטעלט', 'הסריקה נעצרה'],

  // Duplicates
  d_h: ['Duplicates found', 'טאָפּלטע געפֿונען', 'נמצאו כפילויות'],
  d_files: ['files checked', 'טעקעס איבערגעקוקט', 'קבצים נבדקו'],
  d_groups: ['duplicate sets', 'גרופּעס טאָפּלטע', 'קבוצות כפולות'],
  d_space: ['you can free', 'קענסט באַפֿרײַען', 'אפשר לפנות'],
  d_hint: [
    'Halvo keeps one copy of each file (green). The others go to the Recycle Bin. Click a file to keep that one instead.',
    'Halvo האַלט איין קאָפּיע פֿון יעדער טעקע (גרין). די אַנדערע גייען אין מיסט־קאַסטן. דריק אויף אַ טעקע כּדי צו האַלטן יענע.',
    'Halvo שומר עותק אחד מכל קובץ (בירוק). השאר עוברים לסל המחזור. לחצו על קובץ כדי לשמור אותו במקום.',
  ],
  checked_in: ['Checked in {n} seconds.', 'איבערגעקוקט אין {n} סעקונדעס.', 'נבדק תוך {n} שניות.'],
  nc_files: ['{n} files', '{n} טעקעס', '{n} קבצים'],
  nc_dirs: ['{n} folders', '{n} פֿאָלדערס', '{n} תיקיות'],
  nc_both: ['{a} and {b}', '{a} און {b}', '{a} ו־{b}'],
  not_checked: ['{what} could not be checked.', '{what} האָט מען נישט געקענט איבערקוקן.', 'לא ניתן היה לבדוק {what}.'],
  keep: ['Keep:', 'האַלטן:', 'לשמור:'],
  rule_old: ['Oldest copy', 'די עלטסטע קאָפּיע', 'העותק הישן ביותר'],
  rule_short: ['Shortest path', 'דער קירצסטער וועג', 'הנתיב הקצר ביותר'],
  none_h: ['No duplicates', 'קיין טאָפּלטע נישטאָ', 'אין כפילויות'],
  none_t: ['Every file here is one of a kind.', 'יעדע טעקע דאָ איז איינציק אין איר מין.', 'כל קובץ כאן הוא יחיד במינו.'],
  same_pic: ['🖼️ Same picture', '🖼️ דאָס זעלבע בילד', '🖼️ אותה תמונה'],
  versions: ['{n} versions', '{n} ווערסיעס', '{n} גרסאות'],
  look_note: [
    'Found by the picture itself, not the name',
    'געפֿונען לויטן בילד אַליין, נישט לויטן נאָמען',
    'נמצא לפי התמונה עצמה, לא לפי השם',
  ],
  copies_each: ['{n} copies · {s} each', '{n} קאָפּיעס · {s} יעדע', '{n} עותקים · {s} כל אחד'],
  keep_tag: ['KEEP', 'האַלטן', 'נשמר'],
  rec_tag: ['RECYCLE', 'מיסט', 'למחזור'],
  show: ['Show', 'ווײַזן', 'הצגה'],
  keep_too: ['Keep too', 'האַלט אויך', 'להשאיר גם'],
  keep_all: ['Keep all', 'האַלט אַלע', 'להשאיר הכל'],
  counting: ['Counting the extras…', 'מע ציילט די איבעריקע…', 'סופרים את העותקים המיותרים…'],
  stays: ['Stays where it is ({n}):', 'בלײַבט וווּ עס איז ({n}):', 'נשאר במקומו ({n}):'],
  newer_scan: [
    'A newer scan replaced these results. Scan again.',
    'אַ נײַערע זוכונג האָט פֿאַרביטן די רעזולטאַטן. זוך נאָך אַ מאָל.',
    'סריקה חדשה יותר החליפה את התוצאות האלה. סרקו שוב.',
  ],
  act_why: ['Pick a drive or folder first', 'קלײַב פֿריִער אויס אַ דיסק אָדער אַ פֿאָלדער', 'בחרו קודם כונן או תיקייה'],
  rec_btn: [
    'Review & remove {n} extras ({s})',
    'איבערקוקן און באַזײַטיקן {n} איבעריקע ({s})',
    'בדיקה והסרה של {n} עותקים מיותרים ({s})',
  ],
  rec_none: ['Nothing to remove', 'גאָרנישט צו באַזײַטיקן', 'אין מה להסיר'],
  rec_busy: ['Moving to Recycle Bin…', 'מע פֿירט אַריבער אין מיסט־קאַסטן…', 'מעביר לסל המחזור…'],
  rec_h: ['Move {n} files to the Recycle Bin?', 'אַריבערפֿירן {n} טעקעס אין מיסט־קאַסטן?', 'להעביר {n} קבצים לסל המחזור?'],
  rec_t: [
    'These are the extra copies. One copy of each file stays where it is. You can get them back from the Recycle Bin. (On a USB stick they go to a "Halvo Duplicates" folder instead.) Frees {s}.',
    'דאָס זײַנען די איבעריקע קאָפּיעס. איין קאָפּיע פֿון יעדער טעקע בלײַבט וווּ זי איז. מע קען זיי צוריקקריגן פֿון מיסט־קאַסטן. (אויף אַ USB־שטעקל גייען זיי אַנשטאָט דעם אין אַ פֿאָלדער „\u2066Halvo Duplicates\u2069“.) באַפֿרײַט {s}.',
    'אלה העותקים המיותרים. עותק אחד מכל קובץ נשאר במקומו. אפשר לשחזר אותם מסל המחזור. (בכונן USB הם עוברים במקום זאת לתיקייה „\u2066Halvo Duplicates\u2069”.) מפנה {s}.',
  ],
  rec_ok: ['Confirm: move to Recycle Bin', 'באַשטעטיק: אַריבער אין מיסט־קאַסטן', 'אישור: העברה לסל המחזור'],
  freed: ['{s} freed', '{s} באַפֿרײַט', 'פונו {s}'],
  rec_done: [
    '{n} extra copies moved to the Recycle Bin.',
    '{n} איבעריקע קאָפּיעס זײַנען אַריבער אין מיסט־קאַסטן.',
    '{n} עותקים מיותרים הועברו לסל המחזור.',
  ],
  rec_parked: [
    '{n} on a USB/network drive went to the "Halvo Duplicates" folder there.',
    '{n} אויף אַ USB־ אָדער נעץ־דיסק זײַנען אַוועק אין פֿאָלדער „\u2066Halvo Duplicates\u2069“ דאָרט.',
    '{n} בכונן USB או רשת הועברו לתיקייה „\u2066Halvo Duplicates\u2069” שבו.',
  ],
  rec_nothing: ['Nothing was removed', 'גאָרנישט איז נישט באַזײַטיקט געוואָרן', 'שום דבר לא הוסר'],
  rec_nothing_t: [
    'None of the extra copies could be moved to the Recycle Bin.',
    'קיין איין איבעריקע קאָפּיע האָט מען נישט געקענט אַריבערפֿירן אין מיסט־קאַסטן.',
    'אף אחד מהעותקים המיותרים לא הועבר לסל המחזור.',
  ],

  // Organize
  o_src: ['Sort the files in', 'סאָרטיר די טעקעס אין', 'סידור הקבצים שבתיקייה'],
  o_dest: ['Put the folders in', 'לייג די פֿאָלדערס אין', 'יצירת התיקיות בתוך'],
  change: ['Change', 'ענדערן', 'שינוי'],
  sub: ['Include subfolders', 'מיט די אונטערפֿאָלדערס', 'כולל תיקיות משנה'],
  sub_s: [
    'Also sort files inside folders. Turn off to sort only loose files.',
    'סאָרטיר אויך טעקעס אין פֿאָלדערס. לעש אויס כּדי צו סאָרטירן נאָר לויזע טעקעס.',
    'לסדר גם קבצים שבתוך תיקיות. כבו כדי לסדר רק קבצים שמונחים ישירות בתיקייה.',
  ],
  o_hint: [
    'Halvo will make these folders: Pictures, Videos, Music (with a folder for each singer), Documents, Other. Programs (.exe and similar) are never moved. "Other" starts switched off; turn it on if you want those files sorted too.',
    'Halvo וועט מאַכן די פֿאָלדערס: ' +
      L('Pictures, Videos, Music') +
      ' (מיט אַ פֿאָלדער פֿאַר יעדן זינגער), ' +
      L('Documents, Other') +
      '. פּראָגראַמען (' +
      L('.exe') +
      ' און ענלעכע) ווערן קיינמאָל נישט אַריבערגעפֿירט. „\u2066Other\u2069“ הייבט זיך אָן אויסגעלאָשן; צינד עס אָן אויב דו ווילסט יענע טעקעס אויך סאָרטירן.',
    'Halvo ייצור את התיקיות: ' +
      L('Pictures, Videos, Music') +
      ' (עם תיקייה לכל זמר), ' +
      L('Documents, Other') +
      '. תוכנות (' +
      L('.exe') +
      ' וכדומה) אף פעם לא מועברות. „\u2066Other\u2069” מתחיל כבוי; הפעילו אותו אם תרצו לסדר גם את הקבצים האלה.',
  ],
  preview_btn: ['Show preview', 'ווײַז דעם פֿאָרויסקוק', 'הצגת תצוגה מקדימה'],
  prev_busy: ['Making the preview…', 'מע מאַכט דעם פֿאָרויסקוק…', 'מכין תצוגה מקדימה…'],
  dest_pick: ['Where should the folders go?', 'וווּ זאָלן די פֿאָלדערס גיין?', 'איפה ליצור את התיקיות?'],
  prev_h: ['Preview', 'פֿאָרויסקוק', 'תצוגה מקדימה'],
  prev_hint: [
    'Nothing has moved yet. Untick anything you want to leave where it is.',
    'נאָך גאָרנישט איז נישט אַריבערגעפֿירט. נעם אַראָפּ דעם צייכן פֿון אַלץ וואָס דו ווילסט לאָזן אויפֿן אָרט.',
    'עוד שום דבר לא הועבר. בטלו את הסימון של מה שתרצו להשאיר במקומו.',
  ],
  o_files: ['files to sort', 'טעקעס צו סאָרטירן', 'קבצים לסידור'],
  o_singers: ['singer folders', 'זינגער־פֿאָלדערס', 'תיקיות זמרים'],
  o_folders: ['folders', 'פֿאָלדערס', 'תיקיות'],
  from: ['from {p}', 'פֿון {p}', 'מ־{p}'],
  to: ['to {p}', 'קיין {p}', 'אל {p}'],
  kind_n: ['{n} files · {s}', '{n} טעקעס · {s}', '{n} קבצים · {s}'],
  kind_more: [
    '…and {n} more {kind} (moved with the switch above, all listed on the Confirm screen)',
    '…און נאָך {n} {kind} (זיי גייען מיטן שאַלטער אויבן, אַלע שטייען אויפֿן באַשטעטיק־עקראַן)',
    '…ועוד {n} {kind} (עוברים עם המתג שלמעלה, וכולם מופיעים במסך האישור)',
  ],
  neat_h: ['Already neat', 'שוין ציכטיק', 'כבר מסודר'],
  neat_t: [
    'There are no loose files to sort here.',
    'דאָ זײַנען נישטאָ קיין לויזע טעקעס צו סאָרטירן.',
    'אין כאן קבצים פזורים לסידור.',
  ],
  move_btn: ['Review & move {n} files', 'איבערקוקן און אַריבערפֿירן {n} טעקעס', 'בדיקה והעברה של {n} קבצים'],
  move_none: ['Nothing selected', 'גאָרנישט אויסגעקליבן', 'לא נבחר דבר'],
  move_h: ['Move {n} files?', 'אַריבערפֿירן {n} טעקעס?', 'להעביר {n} קבצים?'],
  move_t: [
    'Each file moves into its folder in {d}. Nothing is deleted, and you can Undo afterwards.',
    'יעדע טעקע גייט אַריבער אין איר פֿאָלדער אין {d}. גאָרנישט ווערט נישט אויסגעמעקט, און דערנאָך קען מען עס צוריקמאַכן.',
    'כל קובץ עובר לתיקייה שלו בתוך {d}. שום דבר לא נמחק, ואפשר לבטל אחר כך.',
  ],
  move_ok: ['Confirm: move files', 'באַשטעטיק: פֿיר אַריבער די טעקעס', 'אישור: העברת הקבצים'],
  moving_t: ['Moving files…', 'מע פֿירט אַריבער טעקעס…', 'מעביר קבצים…'],
  o_count: ['{d} of {n} files', '{d} פֿון {n} טעקעס', '{d} מתוך {n} קבצים'],
  o_copy: [
    'copying to the other drive: {d} of {t} · {s}/s',
    'מע קאָפּירט אויפֿן אַנדערן דיסק: {d} פֿון {t} · {s}/סעק׳',
    'מעתיק לכונן האחר: {d} מתוך {t} · {s} לשנייה',
  ],
  sorted: ['{n} files sorted', '{n} טעקעס סאָרטירט', '{n} קבצים סודרו'],
  sorted_t: [
    'Done in {secs} seconds. Your files are in Pictures, Videos, Music, Documents and Other inside {d}.',
    'פֿאַרטיק אין {secs} סעקונדעס. דײַנע טעקעס זײַנען אין ' +
      L('Pictures, Videos, Music, Documents') +
      ' און Other אין {d}.',
    'הסתיים תוך {secs} שניות. הקבצים שלך נמצאים ב־' + L('Pictures, Videos, Music, Documents') + ' וב־Other בתוך {d}.',
  ],

  // Sort Downloads when every loose file is too new to touch
  dl_young: [
    '{n} files are too new to sort yet: changed in the last 2 minutes, maybe still downloading. Try again in a few minutes.',
    '{n} טעקעס זײַנען נאָך צו נײַ צו סאָרטירן: געענדערט אין די לעצטע 2 מינוט, אפֿשר ווערן זיי נאָך אַראָפּגעלאָדן. פּרוּוו נאָך אַ מאָל אין עטלעכע מינוט.',
    '{n} קבצים חדשים מדי לסידור כרגע: הם שונו בשתי הדקות האחרונות, ואולי עדיין יורדים. נסו שוב בעוד כמה דקות.',
  ],
  dl_none_yet: ['Nothing to sort yet', 'נאָך גאָרנישט צו סאָרטירן', 'עדיין אין מה לסדר'],

  // Tools: where a file goes, and the age of a screenshot in days
  arrow: ['→', '←', '←'],
  days_n: ['{n}d', '{n} טעג', '{n} ימים'],
};

// The wording for a count of exactly one, used when the value `n` is 1.
// English keeps its usual plural everywhere else.
export const ONE = {
  undo_moved_1: ['{n} file moved on {when}', '{n} טעקע אַריבערגעפֿירט דעם {when}', 'קובץ אחד הועבר ב־{when}'],
  undo_removed_1: ['{n} file removed on {when}', '{n} טעקע באַזײַטיקט דעם {when}', 'קובץ אחד הוסר ב־{when}'],
  no_dirs_1: ['No folders inside ({n} file)', 'קיין פֿאָלדערס אינעווייניק ({n} טעקע)', 'אין תיקיות בפנים (קובץ אחד)'],
  fail_head_1: [
    '{n} file could not be moved{why}:',
    '{n} טעקע האָט מען נישט געקענט אַריבערפֿירן{why}:',
    'קובץ אחד לא הועבר{why}:',
  ],
  scan_found_1: ['{n} file found · {s}', '{n} טעקע געפֿונען · {s}', 'קובץ {n} נמצא · {s}'],
  scan_cmp_1: ['{n} file · compared {d} of {t}', '{n} טעקע · פֿאַרגליכן {d} פֿון {t}', 'קובץ {n} · הושוו {d} מתוך {t}'],
  scan_pics_1: [
    '{n} file · looked at {d} of {t} pictures',
    '{n} טעקע · געקוקט אויף {d} פֿון {t} בילדער',
    'קובץ {n} · נבדקו {d} מתוך {t} תמונות',
  ],
  nc_files_1: ['{n} file', '{n} טעקע', 'קובץ אחד'],
  nc_dirs_1: ['{n} folder', '{n} פֿאָלדער', 'תיקייה אחת'],
  rec_btn_1: [
    'Review & remove {n} extra ({s})',
    'איבערקוקן און באַזײַטיקן {n} איבעריקע ({s})',
    'בדיקה והסרה של עותק מיותר אחד ({s})',
  ],
  rec_h_1: ['Move {n} file to the Recycle Bin?', 'אַריבערפֿירן {n} טעקע אין מיסט־קאַסטן?', 'להעביר קובץ אחד לסל המחזור?'],
  rec_done_1: [
    '{n} extra copy moved to the Recycle Bin.',
    '{n} איבעריקע קאָפּיע איז אַריבער אין מיסט־קאַסטן.',
    'עותק מיותר אחד הועבר לסל המחזור.',
  ],
  kind_n_1: ['{n} file · {s}', '{n} טעקע · {s}', 'קובץ אחד · {s}'],
  move_btn_1: ['Review & move {n} file', 'איבערקוקן און אַריבערפֿירן {n} טעקע', 'בדיקה והעברה של קובץ אחד'],
  move_h_1: ['Move {n} file?', 'אַריבערפֿירן {n} טעקע?', 'להעביר קובץ אחד?'],
  o_count_1: ['{d} of {n} file', '{d} פֿון {n} טעקע', '{d} מתוך קובץ אחד'],
  sorted_1: ['{n} file sorted', '{n} טעקע סאָרטירט', 'קובץ אחד סודר'],
  days_n_1: ['{n}d', '{n} טאָג', 'יום אחד'],
  // The tools' rows
  files_1: ['file', 'טעקע', 'קובץ'],
  c_trash_h_1: [
    'Move {n} file to the Recycle Bin?',
    'אַריבערפֿירן {n} טעקע אין מיסט־קאַסטן?',
    'להעביר קובץ אחד לסל המחזור?',
  ],
  done_trash_1: ['{n} file in the Recycle Bin · {s}', '{n} טעקע אין מיסט־קאַסטן · {s}', 'קובץ אחד בסל המחזור · {s}'],
  done_moved_1: ['{n} file moved', '{n} טעקע אַריבערגעפֿירט', 'קובץ אחד הועבר'],
  undone_1: ['{n} file put back', '{n} טעקע צוריקגעשטעלט', 'קובץ אחד הוחזר'],
  dl_btn_1: ['Sort {n} file', 'סאָרטיר {n} טעקע', 'לסדר קובץ אחד'],
  dl_c_h_1: ['Sort {n} download?', 'סאָרטירן {n} אַראָפּלאָדונג?', 'לסדר הורדה אחת?'],
  bk_c_h_1: ['Copy {n} file ({s}) to the drive?', 'קאָפּירן {n} טעקע ({s}) אויפֿן דיסק?', 'להעתיק קובץ אחד ({s}) לכונן?'],
  bk_done_1: ['{n} file backed up', '{n} טעקע אָפּגעהיט', 'קובץ אחד גובה'],
  dl_young_1: [
    '{n} file is too new to sort yet: changed in the last 2 minutes, maybe still downloading. Try again in a few minutes.',
    '{n} טעקע איז נאָך צו נײַ צו סאָרטירן: געענדערט אין די לעצטע 2 מינוט, אפֿשר ווערט זי נאָך אַראָפּגעלאָדן. פּרוּוו נאָך אַ מאָל אין עטלעכע מינוט.',
    'קובץ אחד חדש מדי לסידור כרגע: הוא שונה בשתי הדקות האחרונות, ואולי עדיין יורד. נסו שוב בעוד כמה דקות.',
  ],
  sc_found_1: [
    '{n} screenshot older than that · {s}',
    '{n} סקרינשאָט עלטער ווי דאָס · {s}',
    'צילום מסך אחד ישן מזה · {s}',
  ],
};

// What a system other than Windows says differently: the rows above (and
// the tools' rows) hold the Windows wording; a row here replaces the row of
// that name on its system, in every language.
export const PLATFORM = {
  linux: {
    skip: ['Skip system & program folders', 'איבערהיפּערן סיסטעם־ און פּראָגראַם־פֿאָלדערס', 'דילוג על תיקיות מערכת ותוכנות'],
    skip_s: [
      'System folders (/usr, /etc, /var and the like) and the .cache, .config and .local folders are left alone. Recommended.',
      'סיסטעם־פֿאָלדערס (' +
        L('/usr, /etc, /var') +
        ' און ענלעכע) און די פֿאָלדערס ' +
        L('.cache, .config, .local') +
        ' רירט מען נישט אָן. רעקאָמענדירט.',
      'לא נוגעים בתיקיות המערכת (' +
        L('/usr, /etc, /var') +
        ' וכדומה) ובתיקיות ' +
        L('.cache, .config, .local') +
        '. מומלץ.',
    ],
    dupes_s: [
      'Same file twice? Keep one, extras go to the Trash.',
      'די זעלבע טעקע צוויי מאָל? האַלט איינע, די איבעריקע גייען אין מיסט־קאַסטן.',
      'אותו קובץ פעמיים? שומרים אחד, והעותקים הנוספים עוברים לאשפה.',
    ],
    fine: [
      'Nothing is moved or deleted until you check the list and press Confirm. Duplicates go to the Trash, never deleted forever.',
      'גאָרנישט ווערט נישט אַריבערגעפֿירט אָדער אויסגעמעקט איידער דו קוקסט איבער די רשימה און דריקסט „באַשטעטיק“. טאָפּלטע טעקעס גייען אין מיסט־קאַסטן און ווערן קיינמאָל נישט אויסגעמעקט אויף אייביק.',
      'שום דבר לא מועבר או נמחק לפני שתבדקו את הרשימה ותלחצו על „אישור”. קבצים כפולים עוברים לאשפה, ולא נמחקים לצמיתות.',
    ],
    d_hint: [
      'Halvo keeps one copy of each file (green). The others go to the Trash. Click a file to keep that one instead.',
      'Halvo האַלט איין קאָפּיע פֿון יעדער טעקע (גרין). די אַנדערע גייען אין מיסט־קאַסטן. דריק אויף אַ טעקע כּדי צו האַלטן יענע.',
      'Halvo שומר עותק אחד מכל קובץ (בירוק). השאר עוברים לאשפה. לחצו על קובץ כדי לשמור אותו במקום.',
    ],
    rec_tag: ['TRASH', 'מיסט', 'לאשפה'],
    rec_busy: ['Moving to the Trash…', 'מע פֿירט אַריבער אין מיסט־קאַסטן…', 'מעביר לאשפה…'],
    rec_h: ['Move {n} files to the Trash?', 'אַריבערפֿירן {n} טעקעס אין מיסט־קאַסטן?', 'להעביר {n} קבצים לאשפה?'],
    rec_h_1: ['Move {n} file to the Trash?', 'אַריבערפֿירן {n} טעקע אין מיסט־קאַסטן?', 'להעביר קובץ אחד לאשפה?'],
    rec_t: [
      'These are the extra copies. One copy of each file stays where it is. You can get them back from the Trash. (On a USB stick they go to a "Halvo Duplicates" folder instead.) Frees {s}.',
      'דאָס זײַנען די איבעריקע קאָפּיעס. איין קאָפּיע פֿון יעדער טעקע בלײַבט וווּ זי איז. מע קען זיי צוריקקריגן פֿון מיסט־קאַסטן. (אויף אַ USB־שטעקל גייען זיי אַנשטאָט דעם אין אַ פֿאָלדער „\u2066Halvo Duplicates\u2069“.) באַפֿרײַט {s}.',
      'אלה העותקים המיותרים. עותק אחד מכל קובץ נשאר במקומו. אפשר לשחזר אותם מהאשפה. (בכונן USB הם עוברים במקום זאת לתיקייה „\u2066Halvo Duplicates\u2069”.) מפנה {s}.',
    ],
    rec_ok: ['Confirm: move to Trash', 'באַשטעטיק: אַריבער אין מיסט־קאַסטן', 'אישור: העברה לאשפה'],
    rec_done: [
      '{n} extra copies moved to the Trash.',
      '{n} איבעריקע קאָפּיעס זײַנען אַריבער אין מיסט־קאַסטן.',
      '{n} עותקים מיותרים הועברו לאשפה.',
    ],
    rec_done_1: [
      '{n} extra copy moved to the Trash.',
      '{n} איבעריקע קאָפּיע איז אַריבער אין מיסט־קאַסטן.',
      'עותק מיותר אחד הועבר לאשפה.',
    ],
    rec_nothing_t: [
      'None of the extra copies could be moved to the Trash.',
      'קיין איין איבעריקע קאָפּיע האָט מען נישט געקענט אַריבערפֿירן אין מיסט־קאַסטן.',
      'אף אחד מהעותקים המיותרים לא הועבר לאשפה.',
    ],
    // The tools' rows
    to_trash: ['Move {n} ({s}) to the Trash', 'אַריבערפֿירן {n} ({s}) אין מיסט־קאַסטן', 'העברת {n} ({s}) לאשפה'],
    c_trash_h: ['Move {n} files to the Trash?', 'אַריבערפֿירן {n} טעקעס אין מיסט־קאַסטן?', 'להעביר {n} קבצים לאשפה?'],
    c_trash_h_1: ['Move {n} file to the Trash?', 'אַריבערפֿירן {n} טעקע אין מיסט־קאַסטן?', 'להעביר קובץ אחד לאשפה?'],
    c_trash_t: [
      'They go to the Trash ({s}). Nothing is deleted forever, and you can Undo.',
      'זיי גייען אין מיסט־קאַסטן ({s}). גאָרנישט ווערט נישט אויסגעמעקט אויף אייביק, און מע קען עס צוריקמאַכן.',
      'הם עוברים לאשפה ({s}). שום דבר לא נמחק לצמיתות, ואפשר לבטל.',
    ],
    done_trash: ['{n} files in the Trash · {s}', '{n} טעקעס אין מיסט־קאַסטן · {s}', '{n} קבצים באשפה · {s}'],
    done_trash_1: ['{n} file in the Trash · {s}', '{n} טעקע אין מיסט־קאַסטן · {s}', 'קובץ אחד באשפה · {s}'],
    wa_note: [
      'Lists the media in the WhatsApp folders of Documents, Pictures and Downloads, and files named like "WhatsApp Image/Video…" in Downloads, Desktop, Documents, Pictures and Videos. Removed files go to the Trash, and Undo puts them back.',
      'מע ווײַזט די מעדיע אין די WhatsApp־פֿאָלדערס פֿון דאָקומענטן, בילדער און Downloads, און טעקעס מיט נעמען ווי „\u2066WhatsApp Image/Video…\u2069“ אין Downloads, דעסקטאָפּ, דאָקומענטן, בילדער און ווידעאָס. באַזײַטיקטע טעקעס גייען אין מיסט־קאַסטן, און „צוריקמאַכן“ שטעלט זיי צוריק.',
      'מוצגים קובצי המדיה שבתיקיות WhatsApp של המסמכים, התמונות וההורדות, וקבצים בשמות כמו „\u2066WhatsApp Image/Video…\u2069” בהורדות, בשולחן העבודה, במסמכים, בתמונות ובסרטונים. קבצים שהוסרו עוברים לאשפה, ו„ביטול הפעולה” מחזיר אותם.',
    ],
    sc_note: [
      'From Pictures/Screenshots, OneDrive/Pictures/Screenshots, Videos/Captures and screenshot files on the Desktop. They go to the Trash; Undo puts them back.',
      'פֿון ' +
        L('Pictures/Screenshots, OneDrive/Pictures/Screenshots, Videos/Captures') +
        ' און סקרינשאָט־טעקעס אויפֿן דעסקטאָפּ. זיי גייען אין מיסט־קאַסטן; „צוריקמאַכן“ שטעלט זיי צוריק.',
      'מ־' +
        L('Pictures/Screenshots, OneDrive/Pictures/Screenshots, Videos/Captures') +
        ' ומקובצי צילום מסך שעל שולחן העבודה. הם עוברים לאשפה; „ביטול הפעולה” מחזיר אותם.',
    ],
    ext_note: [
      'Plug in the drive first (for example a WD My Passport). USB drives have no Trash, so extra copies go to the "Halvo Duplicates" folder on that drive, and Undo puts them back.',
      'שטעק קודם אַרײַן דעם דיסק (למשל אַ WD My Passport). אויף USB־דיסקן איז נישטאָ קיין מיסט־קאַסטן, דערפֿאַר גייען איבעריקע קאָפּיעס אין פֿאָלדער „\u2066Halvo Duplicates\u2069“ אויף יענעם דיסק, און „צוריקמאַכן“ שטעלט זיי צוריק.',
      'חברו קודם את הכונן (למשל WD My Passport). לכונני USB אין אשפה, ולכן עותקים מיותרים עוברים לתיקייה „\u2066Halvo Duplicates\u2069” שבכונן, ואפשר לבטל.',
    ],
    sysdrive: ['Linux is on this drive', 'Linux איז אויף דעם דיסק', 'Linux מותקן בכונן הזה'],
  },
};

// The system the page's server runs on, as /api/ping names it; the
// Windows wording until the server has said.
let platform = 'windows';

export function currentPlatform() {
  return platform;
}

export function setPlatform(p) {
  if (typeof p === 'string' && p) platform = p;
}

// True for a count of exactly one, given as a number or as written ("1").
export function isOne(n) {
  return n === 1 || n === '1';
}

// The server's own sentences (a refusal, why one file failed) in Yiddish
// and Hebrew. The server speaks English; the page says its sentences in the
// page's language. Each row: the English sentence as a pattern, then the
// Yiddish and the Hebrew, {1} {2} for what the pattern caught (a name, a
// size, the system's own reason, kept as it is). A sentence not listed (the
// system's own error text) stays as the server said it.
const BIN_YI = 'מיסט־קאַסטן';
export const SAID = [
  [/^file is gone$/, 'די טעקע איז נישטאָ', 'הקובץ כבר לא קיים'],
  [/^a file with that name is already there$/, 'עס איז שוין דאָ אַ טעקע מיט דעם נאָמען', 'כבר קיים קובץ בשם הזה'],
  [
    /^changed since the scan — scan again$/,
    'האָט זיך געביטן זינט דער זוכונג — זוך נאָך אַ מאָל',
    'השתנה מאז הסריקה — סרקו שוב',
  ],
  [
    /^the copy you keep is gone — scan again$/,
    'די קאָפּיע וואָס בלײַבט איז נישטאָ — זוך נאָך אַ מאָל',
    'העותק שנשאר כבר לא קיים — סרקו שוב',
  ],
  [
    /^changed since the preview — make a new preview$/,
    'האָט זיך געביטן זינט דעם פֿאָרויסקוק — מאַך אַ נײַעם פֿאָרויסקוק',
    'השתנה מאז התצוגה המקדימה — צרו תצוגה מקדימה חדשה',
  ],
  [
    /^changed since the list — look again$/,
    'האָט זיך געביטן זינט דער רשימה — קוק נאָך אַ מאָל',
    'השתנה מאז הרשימה — בדקו שוב',
  ],
  [
    /^file is still there \(maybe open in another program\)$/,
    'די טעקע איז נאָך דאָ (אפֿשר אָפֿן אין אַן אַנדער פּראָגראַם)',
    'הקובץ עדיין שם (אולי הוא פתוח בתוכנה אחרת)',
  ],
  [/^copy was incomplete$/, 'די קאָפּיע איז נישט פֿאַרענדיקט געוואָרן', 'ההעתקה לא הושלמה'],
  [
    /^could not move it to the Recycle Bin \((.*)\)$/s,
    `מע האָט עס נישט געקענט אַריבערפֿירן אין ${BIN_YI} ({1})`,
    'לא ניתן היה להעביר אותו לסל המחזור ({1})',
  ],
  [
    /^could not move it to the Trash \((.*)\)$/s,
    `מע האָט עס נישט געקענט אַריבערפֿירן אין ${BIN_YI} ({1})`,
    'לא ניתן היה להעביר אותו לאשפה ({1})',
  ],
  [
    /^Windows could not move it to the Recycle Bin \(code (.*)\)$/s,
    `Windows האָט עס נישט געקענט אַריבערפֿירן אין ${BIN_YI} (קאָד {1})`,
    'Windows לא הצליח להעביר אותו לסל המחזור (קוד {1})',
  ],
  [
    /^not found in the Recycle Bin; restore it from the Recycle Bin$/,
    `נישט געפֿונען אין ${BIN_YI}; נעם עס צוריק פֿון ${BIN_YI}`,
    'לא נמצא בסל המחזור; שחזרו אותו מסל המחזור',
  ],
  [
    /^not found in the Trash; restore it from the Trash$/,
    `נישט געפֿונען אין ${BIN_YI}; נעם עס צוריק פֿון ${BIN_YI}`,
    'לא נמצא באשפה; שחזרו אותו מהאשפה',
  ],
  [
    /^could not restore it; restore it from the Recycle Bin$/,
    `מע האָט עס נישט געקענט צוריקשטעלן; נעם עס צוריק פֿון ${BIN_YI}`,
    'לא ניתן היה לשחזר אותו; שחזרו אותו מסל המחזור',
  ],
  [
    /^could not restore it; restore it from the Trash$/,
    `מע האָט עס נישט געקענט צוריקשטעלן; נעם עס צוריק פֿון ${BIN_YI}`,
    'לא ניתן היה לשחזר אותו; שחזרו אותו מהאשפה',
  ],
  [
    /^The undo list could not be saved, so this file was not moved\.$/,
    'מע האָט נישט געקענט אויפֿהיטן די צוריקמאַך־רשימה, דערפֿאַר איז די טעקע נישט אַריבערגעפֿירט געוואָרן.',
    'לא ניתן היה לשמור את רשימת הביטול, ולכן הקובץ הזה לא הועבר.',
  ],
  [
    /^The undo list could not be saved, so nothing was moved\.$/,
    'מע האָט נישט געקענט אויפֿהיטן די צוריקמאַך־רשימה, דערפֿאַר איז גאָרנישט אַריבערגעפֿירט געוואָרן.',
    'לא ניתן היה לשמור את רשימת הביטול, ולכן שום דבר לא הועבר.',
  ],
  [/^cancelled$/, 'אָפּגעשטעלט', 'בוטל'],
  [/^no recycle bin on this drive$/, `אויף דעם דיסק איז נישטאָ קיין ${BIN_YI}`, 'אין סל מחזור בכונן הזה'],
  [
    /^this drive cannot hold the name "(.*)": its file system refuses .*$/s,
    'דער דיסק קען נישט האַלטן דעם נאָמען „{1}”: זײַן טעקע־סיסטעם לאָזט נישט < > : " | ? * \\ און נעמען וואָס ענדיקן זיך מיט אַ פּונקט אָדער אַ פּלאַץ',
    'הכונן הזה לא יכול להכיל את השם „{1}”: מערכת הקבצים שלו לא מקבלת < > : " | ? * \\ ושמות שמסתיימים בנקודה או ברווח',
  ],
  [
    /^this drive cannot hold a file over 4 GB: its file system is FAT$/,
    'דער דיסק קען נישט האַלטן קיין טעקע גרעסער פֿון 4 GB: זײַן טעקע־סיסטעם איז FAT',
    'הכונן הזה לא יכול להכיל קובץ גדול מ־4 GB: מערכת הקבצים שלו היא FAT',
  ],
  [
    /^not enough space on the drive: need (\d+) MB, free (\d+) MB$/,
    'נישטאָ גענוג אָרט אויפֿן דיסק: מע דאַרף {1} MB, פֿרײַ {2} MB',
    'אין מספיק מקום בכונן: צריך {1} MB, פנויים {2} MB',
  ],
  [
    /^"(.*)" on the drive is a link: a backup writes nothing through links$/s,
    '„{1}” אויפֿן דיסק איז אַ לינק: די רעזערוו־קאָפּיע שרײַבט גאָרנישט דורך לינקען',
    '„{1}” בכונן הוא קישור: הגיבוי לא כותב דבר דרך קישורים',
  ],
  [/^Already moving files$/, 'מע פֿירט שוין אַריבער טעקעס', 'כבר מועברים קבצים'],
  [/^Can't open this folder$/, 'מע קען נישט עפֿענען דעם פֿאָלדער', 'לא ניתן לפתוח את התיקייה הזו'],
  [/^That folder can't be opened: (.*)$/s, 'מע קען נישט עפֿענען דעם פֿאָלדער: {1}', 'לא ניתן לפתוח את התיקייה: {1}'],
  [/^Halvo is closing\.$/, 'Halvo פֿאַרמאַכט זיך.', 'Halvo נסגר.'],
  [/^[Nn]othing selected$/, 'גאָרנישט אויסגעקליבן', 'לא נבחר דבר'],
  [/^Nothing to undo$/, 'נישטאָ וואָס צוריקצומאַכן', 'אין מה לבטל'],
  [/^Please scan again first$/, 'זוך קודם נאָך אַ מאָל', 'סרקו שוב קודם'],
  [
    /^The last batch changed meanwhile; nothing was moved\.$/,
    'די לעצטע פּאַרטיע האָט זיך דערווײַל געביטן; גאָרנישט איז אַריבערגעפֿירט געוואָרן.',
    'המנה האחרונה השתנתה בינתיים; שום דבר לא הועבר.',
  ],
  [/^The moves could not be started$/, 'מע האָט נישט געקענט אָנהייבן אַריבערפֿירן', 'לא ניתן היה להתחיל בהעברה'],
  [/^The scan could not be started$/, 'מע האָט נישט געקענט אָנהייבן זוכן', 'לא ניתן היה להתחיל בסריקה'],
  [/^The undo could not be started$/, 'מע האָט נישט געקענט אָנהייבן צוריקמאַכן', 'לא ניתן היה להתחיל בביטול'],
  [/^the backup could not be started$/, 'מע האָט נישט געקענט אָנהייבן די רעזערוו־קאָפּיע', 'לא ניתן היה להתחיל בגיבוי'],
  [
    /^There are no scan results\. Scan again\.$/,
    'עס זײַנען נישטאָ קיין רעזולטאַטן. זוך נאָך אַ מאָל.',
    'אין תוצאות סריקה. סרקו שוב.',
  ],
  [
    /^Every copy of (.*) was selected\. Keep at least one\.$/s,
    'יעדע קאָפּיע פֿון {1} איז אויסגעקליבן. לאָז כאָטש איינע.',
    'כל העותקים של {1} נבחרו. השאירו לפחות אחד.',
  ],
  [/^can't open the Downloads folder$/, 'מע קען נישט עפֿענען דעם Downloads־פֿאָלדער', 'לא ניתן לפתוח את תיקיית ההורדות'],
  [
    /^could not read the current folder$/,
    'מע האָט נישט געקענט לייענען דעם איצטיקן פֿאָלדער',
    'לא ניתן היה לקרוא את התיקייה הנוכחית',
  ],
  [/^pick a drive first$/, 'קלײַב קודם אויס אַ דיסק', 'בחרו קודם כונן'],
  [
    /^pick another drive: this is the drive (\w+) is on$/,
    'קלײַב אויס אַן אַנדער דיסק: {1} איז אויף דעם דיסק',
    'בחרו כונן אחר: {1} מותקן בכונן הזה',
  ],
  [/^that drive is not connected$/, 'דער דיסק איז נישט אָנגעשלאָסן', 'הכונן הזה לא מחובר'],
];
