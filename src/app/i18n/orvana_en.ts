<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="cs_CZ">
<context>
    <name>TFormJournal</name>
    <message>
        <source>Orvana Ruru – Deník</source>
        <translation>Orvana Ruru – Journal</translation>
    </message>
    <message>
        <source>Filtr</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Kopírovat</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Otevřít složku</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>Jen problémy</source>
        <translation>Problems only</translation>
    </message>
    <message>
        <source>Jen varování a chyby</source>
        <translation>Warnings and errors only</translation>
    </message>
</context>
<context>
    <name>TFormMain</name>
    <message>
        <source>Orvana RURU</source>
        <translation>Orvana RURU</translation>
    </message>
    <message>
        <source>Připojení</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>ID uživatele:</source>
        <translation>User ID:</translation>
    </message>
    <message>
        <source>Heslo:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Měřící PC:</source>
        <translation>Timing PC:</translation>
    </message>
    <message>
        <source>LocalHost</source>
        <translation>LocalHost</translation>
    </message>
    <message>
        <source>Chronyx adresář:</source>
        <translation>Chronyx folder:</translation>
    </message>
    <message>
        <source>Vyber složku</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <source>Uložit</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Chronyx</source>
        <translation>Chronyx</translation>
    </message>
    <message>
        <source>Kodex</source>
        <translation>Codex</translation>
    </message>
    <message>
        <source>Kolo</source>
        <translation>Heat</translation>
    </message>
    <message>
        <source>Server Orvana</source>
        <translation>Orvana server</translation>
    </message>
    <message>
        <source>Poslední data z měřícího PC</source>
        <translation>Last data from the timing PC</translation>
    </message>
    <message>
        <source>Poslední dokument, který server přijal</source>
        <translation>Last document the server accepted</translation>
    </message>
    <message>
        <source>Dokumenty, které čekají na odeslání</source>
        <translation>Documents waiting to be sent</translation>
    </message>
    <message>
        <source>Poslední cíl: od průjezdu cílem po přijetí výsledků serverem</source>
        <translation>Last finish: from crossing the finish line to the server accepting the results</translation>
    </message>
    <message>
        <source>Poslat</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>NAT</source>
        <translation>NAT</translation>
    </message>
    <message>
        <source>CLUB</source>
        <translation>CLUB</translation>
    </message>
    <message>
        <source>Smazat WEB</source>
        <translation>Clear WEB</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Deník (F2)</source>
        <translation>Journal (F2)</translation>
    </message>
    <message>
        <source>data %1</source>
        <translation>data %1</translation>
    </message>
    <message>
        <source>web %1</source>
        <translation>web %1</translation>
    </message>
    <message>
        <source>Měřící PC je připojeno, ale delší dobu neposlalo žádná data</source>
        <translation>The timing PC is connected but has sent no data for a while</translation>
    </message>
    <message>
        <source>čeká %1</source>
        <translation>waiting %1</translation>
    </message>
    <message>
        <source>cíl → web %1 s</source>
        <translation>finish → web %1 s</translation>
    </message>
    <message>
        <source>Stahuji aktualizaci… %1 %</source>
        <translation>Downloading the update… %1 %</translation>
    </message>
    <message>
        <source>Odeslat hned</source>
        <translation>Send now</translation>
    </message>
    <message>
        <source>Ukončí čekání a hned zkusí odeslat čekající dokumenty</source>
        <translation>Ends the wait and tries to send the waiting documents at once</translation>
    </message>
    <message>
        <source>Publikovat znovu vše</source>
        <translation>Publish all again</translation>
    </message>
    <message>
        <source>Znovu odešle stav závodu, startovní listiny a výsledky aktuálního kola z databáze měření</source>
        <translation>Sends the race state, the start lists and the current heat&apos;s results from the timing database again</translation>
    </message>
    <message>
        <source>ID nebo heslo odmítnuto – opravte je a stiskněte Uložit</source>
        <translation>ID or password refused – correct them and press Save</translation>
    </message>
    <message>
        <source> – čeká %1</source>
        <translation> – %1 waiting</translation>
    </message>
    <message>
        <source>, poslední úspěch před %1 s</source>
        <translation>, last success %1 s ago</translation>
    </message>
    <message>
        <source>%1 – %2</source>
        <translation>%1 – %2</translation>
    </message>
    <message>
        <source>čeká na data z měřícího PC</source>
        <translation>waiting for data from the timing PC</translation>
    </message>
    <message>
        <source>zkouška: %1</source>
        <translation>rehearsal: %1</translation>
    </message>
    <message>
        <source>zpráva ✓</source>
        <translation>message ✓</translation>
    </message>
    <message>
        <source>Zpráva pro diváky, Enter odešle</source>
        <translation>Message for spectators, Enter sends it</translation>
    </message>
    <message>
        <source>Zprávu pro diváky server přijal v %1</source>
        <translation>The server accepted the message for spectators at %1</translation>
    </message>
    <message>
        <source>Stanice publikuje na jiný server než na živé výsledky</source>
        <translation>The station publishes to a server other than the live results</translation>
    </message>
    <message>
        <source>ID uživatele</source>
        <translation>the user ID</translation>
    </message>
    <message>
        <source>heslo</source>
        <translation>the password</translation>
    </message>
    <message>
        <source> a </source>
        <translation> and </translation>
    </message>
    <message>
        <source>Nejprve vyplňte %1, vyberte složku Chronyx (tlačítko se složkou) a stiskněte Uložit.</source>
        <translation>First fill in %1, choose the Chronyx folder (the folder button) and press Save.</translation>
    </message>
    <message>
        <source>Nejprve vyberte složku Chronyx (tlačítko se složkou).</source>
        <translation>First choose the Chronyx folder (the folder button).</translation>
    </message>
    <message>
        <source>server přesměrovává na %1: opravte adresu v %2</source>
        <translation>the server redirects to %1: correct the address in %2</translation>
    </message>
    <message>
        <source>připojeno</source>
        <translation>connected</translation>
    </message>
    <message>
        <source>nepřipojeno</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>Orvana Ruru</source>
        <translation>Orvana Ruru</translation>
    </message>
    <message>
        <source>Opravdu smazat všechny závody z webu pro ID: %1?</source>
        <translation>Really delete all races from the web for ID: %1?</translation>
    </message>
    <message>
        <source>Publikovat znovu stav závodu, všechny startovní listiny a výsledky aktuálního kola z databáze měření?</source>
        <translation>Publish the race state, all start lists and the current heat&apos;s results from the timing database again?</translation>
    </message>
    <message>
        <source>Aktualizovat na verzi %1 %2</source>
        <translation>Update to version %1 %2</translation>
    </message>
    <message>
        <source>Aktualizace</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Aplikace bude ukončena.</source>
        <translation>The application will close.</translation>
    </message>
    <message>
        <source>server neodpověděl (%1)</source>
        <translation>the server did not answer (%1)</translation>
    </message>
    <message>
        <source>Chybí ID uživatele a heslo: vyplňte je a stiskněte Uložit</source>
        <translation>The user ID and the password are missing: fill them in and press Save</translation>
    </message>
    <message>
        <source>Chybí ID uživatele: vyplňte ho a stiskněte Uložit</source>
        <translation>The user ID is missing: fill it in and press Save</translation>
    </message>
    <message>
        <source>Chybí heslo: vyplňte ho a stiskněte Uložit</source>
        <translation>The password is missing: fill it in and press Save</translation>
    </message>
</context>
<context>
    <name>settings</name>
    <message>
        <source>zápis se nezdařil (%1)</source>
        <translation>writing failed (%1)</translation>
    </message>
    <message>
        <source>nejde o obyčejný soubor</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>Nastavení se nepodařilo uložit do souboru „%1“: %2. Soubor zůstal beze změny.</source>
        <translation>Could not save the settings to the file “%1”: %2. The file was left unchanged.</translation>
    </message>
    <message>
        <source>Nastavení se nepodařilo uložit do souboru „%1“: %2.</source>
        <translation>Could not save the settings to the file “%1”: %2.</translation>
    </message>
    <message>
        <source>umístění programu nelze zjistit</source>
        <translation>the program&apos;s location cannot be found</translation>
    </message>
    <message>
        <source>hodnota klíče %1 v části %2 obsahuje konec řádku a do souboru ji nelze zapsat</source>
        <translation>the value of key %1 in section %2 contains a line break and cannot be written to the file</translation>
    </message>
    <message>
        <source>stávající soubor nelze přečíst (%1)</source>
        <translation>the existing file cannot be read (%1)</translation>
    </message>
    <message>
        <source>stávající soubor není textový soubor nastavení</source>
        <translation>the existing file is not a text settings file</translation>
    </message>
    <message>
        <source>obsah souboru nevypadá jako nastavení (soubor je zřejmě poškozený nebo jde o jiný soubor)</source>
        <translation>the file&apos;s content does not look like settings (the file is probably damaged or is another file)</translation>
    </message>
    <message>
        <source>složku nelze vytvořit (%1)</source>
        <translation>the folder cannot be created (%1)</translation>
    </message>
    <message>
        <source>soubor nelze otevřít pro zápis (%1)</source>
        <translation>the file cannot be opened for writing (%1)</translation>
    </message>
</context>
<context>
    <name>station::Courier</name>
    <message>
        <source>Soubor neodeslaných dokumentů z minulého běhu nelze přečíst, byl odložen stranou; stanice pokračuje bez něj.</source>
        <translation>The file of documents not yet sent from the last run cannot be read; it was set aside and the station goes on without it.</translation>
    </message>
    <message>
        <source>Neodeslané dokumenty nelze uložit na disk (%1); čekají jen v paměti.</source>
        <translation>The documents not yet sent cannot be saved to the disk (%1); they wait in memory only.</translation>
    </message>
    <message>
        <source>Server Orvana, %1: %2</source>
        <translation>Orvana server, %1: %2</translation>
    </message>
    <message>
        <source> – dokument počká na nové údaje (ID, heslo, adresa) nebo na novější dokument</source>
        <translation> – the document waits for new entries (ID, password, address) or a newer document</translation>
    </message>
    <message>
        <source>Server Orvana opět přijímá dokumenty po výpadku %1 s; čekalo dokumentů: %2</source>
        <translation>Orvana server accepts documents again after an outage of %1 s; documents waiting: %2</translation>
    </message>
    <message>
        <source>Zprávu pro diváky server přijal</source>
        <translation>The server accepted the message for spectators</translation>
    </message>
    <message>
        <source>Server Orvana odmítl ID nebo heslo (%1) – opravte je a stiskněte Uložit</source>
        <translation>Orvana server refused the ID or password (%1) – correct them and press Save</translation>
    </message>
    <message>
        <source>Server Orvana nedostupný (%1), dokumenty čekají</source>
        <translation>Orvana server unreachable (%1), documents are waiting</translation>
    </message>
    <message>
        <source>Soubor neodeslaných dokumentů používá jiná spuštěná stanice Orvana Ruru; dokumenty této stanice čekají v paměti, dokud ho neuvolní.</source>
        <translation>The file of unsent documents is used by another running Orvana Ruru station; this station&apos;s documents wait in memory until it is free.</translation>
    </message>
    <message>
        <source>Server Orvana opět přijímá dokumenty „%1“ po %2 s odmítání</source>
        <translation>The Orvana server accepts &quot;%1&quot; documents again after refusing them for %2 s</translation>
    </message>
    <message>
        <source>Server Orvana žádá o strpení (%1), dokumenty počkají %2 s</source>
        <translation>The Orvana server asks to wait (%1); the documents wait %2 s</translation>
    </message>
    <message>
        <source>Server Orvana dokumenty „%1“ nyní nepřijímá (%2), zkouším je znovu</source>
        <translation>The Orvana server does not accept &quot;%1&quot; documents for now (%2); trying again</translation>
    </message>
    <message>
        <source>Server Orvana přesměrovává na %1: opravte adresu v souboru nastavení</source>
        <translation>The Orvana server redirects to %1: correct the address in the settings file</translation>
    </message>
    <message>
        <source>Server Orvana nepřijímá dokumenty %1 déle než %2 s (%3)</source>
        <translation>The Orvana server has not accepted %1 documents for over %2 s (%3)</translation>
    </message>
    <message>
        <source>Soubor neodeslaných dokumentů je volný, stanice ho opět používá</source>
        <translation>The file of unsent documents is free; the station uses it again</translation>
    </message>
    <message>
        <source>Ze souboru neodeslaných dokumentů čeká na odeslání: %1</source>
        <translation>Documents from the file of unsent documents waiting to be sent: %1</translation>
    </message>
    <message>
        <source>Neodeslané dokumenty se opět ukládají na disk</source>
        <translation>The unsent documents are saved to the disk again</translation>
    </message>
    <message>
        <source>Čekání ukončeno: čekající dokumenty (%1) jdou hned</source>
        <translation>Wait ended: the waiting documents (%1) go now</translation>
    </message>
    <message>
        <source>Nic nečeká na odeslání</source>
        <translation>Nothing is waiting to be sent</translation>
    </message>
    <message>
        <source>Dokumenty se už odesílají, na nic se nečeká</source>
        <translation>The documents are being sent already; nothing waits</translation>
    </message>
</context>
<context>
    <name>station::FeedWatch</name>
    <message>
        <source>Měřící PC je připojeno, ale %1 s neposlalo žádná data</source>
        <translation>The timing PC is connected but has sent no data for %1 s</translation>
    </message>
    <message>
        <source>Data z měřícího PC opět přicházejí</source>
        <translation>Data from the timing PC comes again</translation>
    </message>
</context>
<context>
    <name>station::Guarded</name>
    <message>
        <source>%1: nepodařilo se, přeskočeno</source>
        <translation>%1: failed, skipped</translation>
    </message>
    <message>
        <source>%1: nepodařilo se (%2), přeskočeno</source>
        <translation>%1: failed (%2), skipped</translation>
    </message>
</context>
<context>
    <name>station::JournalModel</name>
    <message>
        <source>Čas</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Oblast</source>
        <translation>Area</translation>
    </message>
    <message>
        <source>Záznam</source>
        <translation>Entry</translation>
    </message>
</context>
<context>
    <name>station::OperatorReason</name>
    <message>
        <source>server nenalezen</source>
        <translation>server not found</translation>
    </message>
    <message>
        <source>spojení odmítnuto</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>certifikát serveru neplatný</source>
        <translation>the server&apos;s certificate is not valid</translation>
    </message>
    <message>
        <source>zabezpečené spojení selhalo</source>
        <translation>the secure connection failed</translation>
    </message>
    <message>
        <source>vypršel čas</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>spojení přerušeno</source>
        <translation>connection broken</translation>
    </message>
    <message>
        <source>zrušeno při ukončení</source>
        <translation>cancelled at closing</translation>
    </message>
    <message>
        <source>server odmítl ID nebo heslo (%1)</source>
        <translation>the server refused the ID or password (%1)</translation>
    </message>
    <message>
        <source>server dokument nepřijal (%1)</source>
        <translation>the server did not accept the document (%1)</translation>
    </message>
    <message>
        <source>zkouška %1</source>
        <translation>rehearsal %1</translation>
    </message>
    <message>
        <source>bez ID</source>
        <translation>no ID</translation>
    </message>
    <message>
        <source>ID %1</source>
        <translation>ID %1</translation>
    </message>
    <message>
        <source>1 dokument pro %1 nebyl odeslán</source>
        <translation>1 document for %1 was not sent</translation>
    </message>
    <message>
        <source>%1 dokumenty pro %2 nebyly odeslány</source>
        <translation>%1 documents for %2 were not sent</translation>
    </message>
    <message>
        <source>%1 dokumentů pro %2 nebylo odesláno</source>
        <translation>%1 documents for %2 were not sent</translation>
    </message>
    <message>
        <source>server přesměrovává na %1 (%2)</source>
        <translation>the server redirects to %1 (%2)</translation>
    </message>
</context>
<context>
    <name>station::RaceState</name>
    <message>
        <source>závodníci na trati</source>
        <translation>competitors on course</translation>
    </message>
    <message>
        <source>výsledky</source>
        <translation>results</translation>
    </message>
    <message>
        <source>Databáze měření: %1 nelze přečíst (%2), zkouším znovu</source>
        <translation>Timing database: cannot read %1 (%2), trying again</translation>
    </message>
    <message>
        <source>Nové kolo: závod %1, kolo %2</source>
        <translation>New heat: event %1, heat %2</translation>
    </message>
    <message>
        <source>Závod %1, kolo %2</source>
        <translation>Event %1, heat %2</translation>
    </message>
    <message>
        <source>První dojezd v kole %1: č. %2</source>
        <translation>First finish in heat %1: no. %2</translation>
    </message>
    <message>
        <source>Publikovat znovu: stav závodu nelze z databáze měření přečíst (%1)</source>
        <translation>Publish again: the race state cannot be read from the timing database (%1)</translation>
    </message>
    <message>
        <source>stav závodu</source>
        <translation>the race state</translation>
    </message>
    <message>
        <source>startovní listiny</source>
        <translation>the start lists</translation>
    </message>
    <message>
        <source>Databáze měření: %1 – něco nelze přečíst, zbytek se publikuje</source>
        <translation>Timing database: %1 – something cannot be read, the rest is published</translation>
    </message>
    <message>
        <source>startovní listina %1. kola</source>
        <translation>start list of heat %1</translation>
    </message>
    <message>
        <source>startovní listina %1</source>
        <translation>start list %1</translation>
    </message>
    <message>
        <source>Změněno: %1</source>
        <translation>Changed: %1</translation>
    </message>
    <message>
        <source>Odesláno: %1</source>
        <translation>Sent: %1</translation>
    </message>
    <message>
        <source>Publikuji znovu vše z databáze měření</source>
        <translation>Publishing everything again from the timing database</translation>
    </message>
    <message>
        <source>Databáze měření se opět dají číst</source>
        <translation>The timing databases can be read again</translation>
    </message>
    <message>
        <source>Složka měřicího programu %1 neexistuje: vyberte složku měřicího programu</source>
        <translation>The timing folder %1 does not exist: choose the timing software&apos;s folder</translation>
    </message>
    <message>
        <source>Ve složce %1 chybí Online.scdb: vyberte složku měřicího programu</source>
        <translation>Online.scdb is missing in %1: choose the timing software&apos;s folder</translation>
    </message>
    <message>
        <source>Ve složce %1 chybí %2 (závod %3): zkontrolujte závod v měřicím programu</source>
        <translation>%2 (event %3) is missing in %1: check the event in the timing software</translation>
    </message>
    <message>
        <source>%1 ve složce %2 drží měřicí program zamčený: závod se nepublikuje</source>
        <translation>The timing software keeps %1 in %2 locked: the race is not published</translation>
    </message>
    <message>
        <source>%1 ve složce %2 nelze přečíst: vyberte složku měřicího programu</source>
        <translation>%1 in %2 cannot be read: choose the timing software&apos;s folder</translation>
    </message>
    <message>
        <source>Databáze měření ve složce %1 nejdou přečíst, zkouším znovu</source>
        <translation>The timing databases in %1 cannot be read, trying again</translation>
    </message>
</context>
<context>
    <name>station::SettingsEditor</name>
    <message>
        <source>„%1“ není IP adresa (např. 192.168.1.20) ani localhost – ponechána předchozí adresa</source>
        <translation>“%1” is not an IP address (such as 192.168.1.20) or localhost – the previous address is kept</translation>
    </message>
    <message>
        <source>Soubor nastavení %1 zatím není, údaje jsou prázdné</source>
        <translation>There is no settings file %1 yet; the entries are empty</translation>
    </message>
    <message>
        <source>Nastavení načteno ze souboru %1</source>
        <translation>Settings read from the file %1</translation>
    </message>
    <message>
        <source>Zkouška: stanice publikuje na %1, ne na živé výsledky</source>
        <translation>Rehearsal: the station publishes to %1, not to the live results</translation>
    </message>
    <message>
        <source>Nastavení připojení uloženo</source>
        <translation>Connection settings saved</translation>
    </message>
    <message>
        <source>zapnuto</source>
        <translation>on</translation>
    </message>
    <message>
        <source>vypnuto</source>
        <translation>off</translation>
    </message>
    <message>
        <source>Sloupce listin uloženy: NAT %1, CLUB %2</source>
        <translation>List columns saved: NAT %1, CLUB %2</translation>
    </message>
    <message>
        <source>Chybí ID uživatele a heslo: vyplňte je a stiskněte Uložit</source>
        <translation>The user ID and the password are missing: fill them in and press Save</translation>
    </message>
    <message>
        <source>Chybí ID uživatele: vyplňte ho a stiskněte Uložit</source>
        <translation>The user ID is missing: fill it in and press Save</translation>
    </message>
    <message>
        <source>Chybí heslo: vyplňte ho a stiskněte Uložit</source>
        <translation>The password is missing: fill it in and press Save</translation>
    </message>
</context>
<context>
    <name>station::StationUpdater</name>
    <message>
        <source>Aktualizaci se nepodařilo spustit. Stanice běží dál.</source>
        <translation>The update could not be started. The station keeps running.</translation>
    </message>
    <message>
        <source>Aktualizace nainstalována</source>
        <translation>Update installed</translation>
    </message>
    <message>
        <source>Aktualizace se nenainstalovala, běží dosavadní verze</source>
        <translation>The update was not installed; the version before it runs</translation>
    </message>
    <message>
        <source>Soubory minulé aktualizace jsou ještě otevřené, smažou se při příštím spuštění</source>
        <translation>Files of the last update are still open; they are removed at the next start</translation>
    </message>
    <message>
        <source>Kontrolu verze nelze provést (%1), stanice běží dál</source>
        <translation>The version check cannot be made (%1); the station goes on</translation>
    </message>
    <message>
        <source>Aktualizaci nelze uložit: soubor %1 nelze zapsat.</source>
        <translation>The update cannot be saved: the file %1 cannot be written.</translation>
    </message>
    <message>
        <source>server odpověděl %1</source>
        <translation>the server answered %1</translation>
    </message>
    <message>
        <source>soubor %1 nelze zapsat</source>
        <translation>the file %1 cannot be written</translation>
    </message>
    <message>
        <source>Aktualizace stažena (%1 bajtů)</source>
        <translation>Update downloaded (%1 bytes)</translation>
    </message>
    <message>
        <source>Aktualizaci nelze stáhnout: %1. Stanice běží dál.</source>
        <translation>The update cannot be downloaded: %1. The station goes on.</translation>
    </message>
    <message>
        <source>Aktualizace ověřena a rozbalena, předávám ji nové verzi</source>
        <translation>Update verified and unpacked; handing over to the new version</translation>
    </message>
</context>
<context>
    <name>station::Step</name>
    <message>
        <source>uložení nastavení</source>
        <translation>saving the settings</translation>
    </message>
    <message>
        <source>spuštění</source>
        <translation>start-up</translation>
    </message>
    <message>
        <source>přepnutí sloupců</source>
        <translation>switching the columns</translation>
    </message>
    <message>
        <source>zpráva</source>
        <translation>message</translation>
    </message>
    <message>
        <source>smazání webu</source>
        <translation>clearing the web</translation>
    </message>
    <message>
        <source>ukončení</source>
        <translation>closing</translation>
    </message>
    <message>
        <source>spojení s měřícím PC</source>
        <translation>link to the timing PC</translation>
    </message>
    <message>
        <source>stav závodu</source>
        <translation>race state</translation>
    </message>
    <message>
        <source>synchronizace</source>
        <translation>synchronisation</translation>
    </message>
    <message>
        <source>startovní listiny</source>
        <translation>start lists</translation>
    </message>
    <message>
        <source>závodníci na trati</source>
        <translation>competitors on course</translation>
    </message>
    <message>
        <source>cíl a výsledky</source>
        <translation>finish and results</translation>
    </message>
    <message>
        <source>aktualizace</source>
        <translation>update</translation>
    </message>
    <message>
        <source>publikování všeho znovu</source>
        <translation>publishing all again</translation>
    </message>
</context>
<context>
    <name>station::TimingLink</name>
    <message>
        <source>Měřící PC poslalo příliš dlouhý řádek (víc než %1 bajtů), řádek byl zahozen</source>
        <translation>The timing PC sent a line that was too long (over %1 bytes); the line was dropped</translation>
    </message>
    <message>
        <source>spojení odmítnuto</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>počítač nenalezen</source>
        <translation>computer not found</translation>
    </message>
    <message>
        <source>neodpovídá</source>
        <translation>not answering</translation>
    </message>
    <message>
        <source>síť nedostupná</source>
        <translation>network unreachable</translation>
    </message>
    <message>
        <source>měřící PC ukončilo spojení</source>
        <translation>the timing PC ended the connection</translation>
    </message>
    <message>
        <source>adresa měřícího PC není zadána</source>
        <translation>no timing PC address is set</translation>
    </message>
    <message>
        <source>připojuji znovu</source>
        <translation>connecting again</translation>
    </message>
    <message>
        <source>Stanice končí, spojení s měřícím PC není navázáno</source>
        <translation>The station ends; the link to the timing PC is down</translation>
    </message>
    <message>
        <source>Stanice končí, ukončuji spojení s měřícím PC</source>
        <translation>The station ends; ending the link to the timing PC</translation>
    </message>
    <message>
        <source>Měřící PC spojení včas neukončilo, stanice končí i tak</source>
        <translation>The timing PC did not end the link in time; the station ends anyway</translation>
    </message>
    <message>
        <source>Spojeno s měřícím PC %1</source>
        <translation>Connected to the timing PC %1</translation>
    </message>
    <message>
        <source>Měřící PC ukončilo spojení, připojuji znovu</source>
        <translation>The timing PC ended the link; connecting again</translation>
    </message>
    <message>
        <source>Spojení s měřícím PC: %1</source>
        <translation>Link to the timing PC: %1</translation>
    </message>
    <message>
        <source>Spojení s měřícím PC selhalo: %1</source>
        <translation>Link to the timing PC failed: %1</translation>
    </message>
    <message>
        <source>Připojuji se k měřícímu PC znovu</source>
        <translation>Connecting to the timing PC again</translation>
    </message>
    <message>
        <source>Měřící PC %1 s neposlalo žádná data, připojuji znovu</source>
        <translation>The timing PC has sent no data for %1 s; connecting again</translation>
    </message>
</context>
<context>
    <name>station::UpdateOffer</name>
    <message>
        <source>Aktualizace předána nové verzi, stanice končí</source>
        <translation>Update handed over to the new version; the station ends</translation>
    </message>
    <message>
        <source>Kontrola verze: server nabízí verzi %1 %2</source>
        <translation>Version check: the server offers version %1 %2</translation>
    </message>
    <message>
        <source>Kontrola verze: žádná platná odpověď, stanice běží dál</source>
        <translation>Version check: no valid answer; the station goes on</translation>
    </message>
    <message>
        <source>Nabízena aktualizace na verzi %1 (běží verze %2)</source>
        <translation>Update to version %1 offered (version %2 runs)</translation>
    </message>
    <message>
        <source>Server Orvana nedovolil spuštění (vypínač „%1“), okno zůstává nečinné</source>
        <translation>The Orvana server does not let the station start (switch “%1”); the window stays inert</translation>
    </message>
    <message>
        <source>Stahuji aktualizaci na verzi %1</source>
        <translation>Downloading the update to version %1</translation>
    </message>
    <message>
        <source>Server Orvana ukončuje stanici (vypínač „off“)</source>
        <translation>The Orvana server ends the station (run switch &quot;off&quot;)</translation>
    </message>
</context>
<context>
    <name>update</name>
    <message>
        <source>archiv je prázdný.</source>
        <translation>the archive is empty.</translation>
    </message>
    <message>
        <source>archiv obsahuje příliš mnoho souborů.</source>
        <translation>the archive holds too many files.</translation>
    </message>
    <message>
        <source>archiv je poškozený.</source>
        <translation>the archive is damaged.</translation>
    </message>
    <message>
        <source>archiv obsahuje nepřípustnou cestu „%1“.</source>
        <translation>the archive holds a path that is not allowed: “%1”.</translation>
    </message>
    <message>
        <source>archiv obsahuje symbolický odkaz „%1“.</source>
        <translation>the archive holds a symbolic link “%1”.</translation>
    </message>
    <message>
        <source>archiv obsahuje zvláštní soubor „%1“.</source>
        <translation>the archive holds a special file “%1”.</translation>
    </message>
    <message>
        <source>archiv obsahuje zašifrovaný soubor „%1“.</source>
        <translation>the archive holds an encrypted file “%1”.</translation>
    </message>
    <message>
        <source>archiv používá nepodporovanou kompresi.</source>
        <translation>the archive uses an unsupported compression.</translation>
    </message>
    <message>
        <source>rozbalený archiv by byl příliš velký.</source>
        <translation>the unpacked archive would be too large.</translation>
    </message>
    <message>
        <source>archiv obsahuje vyhrazený název „%1“.</source>
        <translation>the archive holds a reserved name “%1”.</translation>
    </message>
    <message>
        <source>archiv obsahuje kolidující názvy „%1“.</source>
        <translation>the archive holds clashing names “%1”.</translation>
    </message>
    <message>
        <source>archiv neobsahuje program %1.</source>
        <translation>the archive does not hold the program %1.</translation>
    </message>
    <message>
        <source>soubor „%1“ je po rozbalení větší, než archiv uvádí.</source>
        <translation>the file “%1” is larger when unpacked than the archive states.</translation>
    </message>
    <message>
        <source>stažený soubor není čitelný archiv ZIP.</source>
        <translation>the downloaded file is not a readable ZIP archive.</translation>
    </message>
    <message>
        <source>Aktualizaci se nepodařilo rozbalit (plný disk nebo chybějící oprávnění).</source>
        <translation>The update could not be unpacked (full disk or missing permissions).</translation>
    </message>
    <message>
        <source>chybí veřejný klíč pro ověření podpisu.</source>
        <translation>the public key for checking the signature is missing.</translation>
    </message>
    <message>
        <source>Aktualizaci se nepodařilo připravit: chybí program pro předání aktualizace (%1) nebo jej nelze zapsat do složky stanice.</source>
        <translation>The update could not be prepared: the update hand-over program (%1) is missing or cannot be written to the station&apos;s folder.</translation>
    </message>
    <message>
        <source>vestavěný veřejný klíč je neplatný.</source>
        <translation>the built-in public key is not valid.</translation>
    </message>
    <message>
        <source>veřejný klíč v nastavení (sekce Update, klíč PublicKey) je neplatný.</source>
        <translation>the public key in the settings (section Update, key PublicKey) is not valid.</translation>
    </message>
    <message>
        <source>knihovnu pro ověření podpisu nelze spustit.</source>
        <translation>the library that checks the signature cannot be started.</translation>
    </message>
    <message>
        <source>server neposlal podpis archivu.</source>
        <translation>the server did not send the archive&apos;s signature.</translation>
    </message>
    <message>
        <source>podpis archivu je poškozený nebo neúplný.</source>
        <translation>the archive&apos;s signature is damaged or incomplete.</translation>
    </message>
    <message>
        <source>podpis archivu má zastaralý formát bez hashe souboru, který stanice nepřijímá.</source>
        <translation>the archive&apos;s signature has an outdated format without a file hash, which the station does not accept.</translation>
    </message>
    <message>
        <source>podpis archivu používá neznámý algoritmus.</source>
        <translation>the archive&apos;s signature uses an unknown algorithm.</translation>
    </message>
    <message>
        <source>archiv je podepsán jiným klíčem, než kterému stanice důvěřuje.</source>
        <translation>the archive is signed with a key other than the one the station trusts.</translation>
    </message>
    <message>
        <source>stažený archiv nelze přečíst.</source>
        <translation>the downloaded archive cannot be read.</translation>
    </message>
    <message>
        <source>podpis neodpovídá archivu (archiv je poškozený nebo podvržený).</source>
        <translation>the signature does not match the archive (the archive is damaged or forged).</translation>
    </message>
    <message>
        <source>důvěryhodný komentář podpisu byl pozměněn.</source>
        <translation>the signature&apos;s trusted comment was altered.</translation>
    </message>
    <message>
        <source>Aktualizace byla odmítnuta: %1</source>
        <translation>The update was refused: %1</translation>
    </message>
</context>
</TS>
