// Month and weekday names, lower case; alternatives joined by "|", the
// first one being index 0.
export const MONTH_NAMES = {
  en: 'january february march april may june july august september october november december',
  es: 'enero febrero marzo abril mayo junio julio agosto septiembre octubre noviembre diciembre',
  ca: 'gener febrer març abril maig juny juliol agost setembre octubre novembre desembre',
  gl: 'xaneiro febreiro marzo abril maio xuño xullo agosto setembro outubro novembro decembro',
  pt: 'janeiro fevereiro março abril maio junho julho agosto setembro outubro novembro dezembro',
  fr: 'janvier février mars avril mai juin juillet août septembre octobre novembre décembre',
  it: 'gennaio febbraio marzo aprile maggio giugno luglio agosto settembre ottobre novembre dicembre',
  de: 'januar februar märz april mai juni juli august september oktober november dezember',
  nl: 'januari februari maart april mei juni juli augustus september oktober november december',
  sv: 'januari februari mars april maj juni juli augusti september oktober november december',
  da: 'januar februar marts april maj juni juli august september oktober november december',
  af: 'januarie februarie maart april mei junie julie augustus september oktober november desember',
  nb: 'januar februar mars april mai juni juli august september oktober november desember',
  ru: 'январь|января февраль|февраля март|марта апрель|апреля май|мая июнь|июня июль|июля август|августа сентябрь|сентября октябрь|октября ноябрь|ноября декабрь|декабря',
  pl: 'styczeń|stycznia luty|lutego marzec|marca kwiecień|kwietnia maj|maja czerwiec|czerwca lipiec|lipca sierpień|sierpnia wrzesień|września październik|października listopad|listopada grudzień|grudnia',
  el: 'ιανουάριος|ιανουαρίου φεβρουάριος|φεβρουαρίου μάρτιος|μαρτίου απρίλιος|απριλίου μάιος|μαΐου ιούνιος|ιουνίου ιούλιος|ιουλίου αύγουστος|αυγούστου σεπτέμβριος|σεπτεμβρίου οκτώβριος|οκτωβρίου νοέμβριος|νοεμβρίου δεκέμβριος|δεκεμβρίου',
  tr: 'ocak şubat mart nisan mayıs haziran temmuz ağustos eylül ekim kasım aralık',
  ar: 'يناير فبراير مارس أبريل مايو يونيو|يونية يوليو|يولية أغسطس سبتمبر أكتوبر نوفمبر ديسمبر',
  fa: 'ژانویه فوریه مارس آوریل مه ژوئن ژوئیه اوت سپتامبر اکتبر نوامبر دسامبر',
  hi: 'जनवरी फ़रवरी मार्च अप्रैल मई जून जुलाई अगस्त सितंबर|सितम्बर अक्टूबर|अक्तूबर नवंबर|नवम्बर दिसंबर|दिसम्बर',
};

// Sunday first.
export const WEEKDAY_NAMES = {
  en: 'sunday monday tuesday wednesday thursday friday saturday',
  es: 'domingo lunes martes miércoles jueves viernes sábado',
  ca: 'diumenge dilluns dimarts dimecres dijous divendres dissabte',
  gl: 'domingo luns martes mércores xoves venres sábado',
  pt: 'domingo segunda terça quarta quinta sexta sábado',
  fr: 'dimanche lundi mardi mercredi jeudi vendredi samedi',
  it: 'domenica lunedì martedì mercoledì giovedì venerdì sabato',
  de: 'sonntag montag dienstag mittwoch donnerstag freitag samstag',
  nl: 'zondag maandag dinsdag woensdag donderdag vrijdag zaterdag',
  sv: 'söndag måndag tisdag onsdag torsdag fredag lördag',
  da: 'søndag mandag tirsdag onsdag torsdag fredag lørdag',
  af: 'sondag maandag dinsdag woensdag donderdag vrydag saterdag',
  nb: 'søndag mandag tirsdag onsdag torsdag fredag lørdag',
  ja: '日曜日|日曜 月曜日|月曜 火曜日|火曜 水曜日|水曜 木曜日|木曜 金曜日|金曜 土曜日|土曜',
  zh: '星期日|周日|週日 星期一|周一|週一 星期二|周二|週二 星期三|周三|週三 星期四|周四|週四 星期五|周五|週五 星期六|周六|週六',
  ko: '일요일 월요일 화요일 수요일 목요일 금요일 토요일',
};

// Further spellings: [language, month index, form] where form is "full" or
// "short".
export const EXTRA_MONTHS = [['es', 2, 'short', 'mzo'], ['de', 2, 'short', 'mrz'], ['es', 8, 'full', 'setiembre'], ['de', 0, 'full', 'janner']];

export const SHORT_WEEKDAYS = {
  de: 'so mo di mi do fr sa',
  nl: 'zo ma di wo do vr za',
  en: 'su mo tu we th fr sa',
};

// One-character weekdays written in brackets.
export const BRACKET_WEEKDAYS = { ja: '日月火水木金土', ko: '일월화수목금토' };

export const BIRTH_WORDS = ('born nacido nacida nacio nascido nascida nato nata nascut nascuda ne nee geboren geb född født ' +
  'födelsedatum fødselsdato dated fecha nacimiento date birth dob data naixement naissance nascita nascimento geburtsdatum ' +
  'datum дата рождения родился родилась dnia urodzenia urodzony urodzona ημερομηνία γέννησης γεννήθηκε dogum tarihi tarih ' +
  'تاريخ الميلاد ميلاد مواليد تولد जन्म तिथि दिनांक 生年月日 出生日期 出生 日期 生日 誕生日 日付 생년월일 출생 날짜').split(' ');

export const YEAR_WORDS = 'г год года r rok roku 生 生まれ 생'.split(' ');

export const FILLER_LIST = ('de del d dels of the el le la a al aos no am on op vom en der den des du do da dia di il lo em ' +
  'feira this day los las dias mes ano b στις της του في در को').split(' ');
export const FILLER_WORDS = new Set(FILLER_LIST);

// Fillers that may stand before the date.
export const LEAD_FILLERS = new Set('the this on am el le il em op vom στις'.split(' '));

// Fillers that belong to some languages only.
export const TIED_FILLERS = {
  le: ['fr'], la: ['fr', 'es', 'it', 'ca'], lo: ['it', 'es'], du: ['fr'], do: ['pt', 'gl'], da: ['pt', 'gl', 'it'],
  di: ['it'], no: ['pt', 'gl'], il: ['it'], em: ['pt'],
};

// Years of the Japanese and Chinese eras: year n of an era is start + n.
export const ERA_STARTS = { '明治': 1867, '大正': 1911, '昭和': 1925, '平成': 1988, '令和': 2018, '民國': 1911, '民国': 1911 };
