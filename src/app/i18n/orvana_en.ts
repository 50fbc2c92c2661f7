<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="cs_CZ">
<context>
    <name>Program</name>
    <message>
        <source>Orvana Ruru už běží</source>
        <translation>Orvana Ruru is running already</translation>
    </message>
</context>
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
        <source>PC nespí</source>
        <translation>PC awake</translation>
    </message>
    <message>
        <source>Stanice brání uspání počítače, dokud je zapnuté spojení s měřícím PC (obrazovka smí zhasnout)</source>
        <translation>The station keeps the computer from sleeping while the link to the timing PC is on (the screen may turn off)</translation>
    </message>
    <message>
        <source>baterie %1 %</source>
        <translation>battery %1 %</translation>
    </message>
    <message>
        <source>baterie</source>
        <translation>battery</translation>
    </message>
    <message>
        <source>Počítač běží na baterii; připojte nabíječku, ať závod nedoběhne dřív než baterie</source>
        <translation>The computer runs on its battery; plug in the charger so that the battery outlasts the race</translation>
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
        <source>Kontrola před závodem</source>
        <translation>Pre-race check</translation>
    </message>
    <message>
        <source>Za pár sekund projde nastavení, složku měření, měřící PC, server a tento počítač a řekne, co je třeba udělat</source>
        <translation>Goes through the settings, the timing folder, the timing PC, the server and this computer in a few seconds and says what needs doing</translation>
    </message>
</context>
<context>
    <name>TFormReadiness</name>
    <message>
        <source>Kopírovat</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Zkontrolovat znovu</source>
        <translation>Check again</translation>
    </message>
    <message>
        <source>Kontrola před závodem</source>
        <translation>Pre-race check</translation>
    </message>
    <message>
        <source>Zkopíruje celou zprávu jako text, např. pro podporu</source>
        <translation>Copies the whole report as text, e.g. for support</translation>
    </message>
    <message>
        <source>Zavřít</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Kontroluji…</source>
        <translation>Checking…</translation>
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
    <name>station::Engine</name>
    <message>
        <source>Počítač se probudil po %1 spánku</source>
        <translation>The computer woke up after %1 of sleep</translation>
    </message>
    <message>
        <source>Počítač je připojen k jiné síti</source>
        <translation>The computer is on another network</translation>
    </message>
    <message>
        <source>Síť je opět dostupná</source>
        <translation>The network is reachable again</translation>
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
    <name>station::ReadinessCheck</name>
    <message>
        <source>%1 Mbit/s</source>
        <translation>%1 Mbit/s</translation>
    </message>
    <message>
        <source>%1 kbit/s</source>
        <translation>%1 kbit/s</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>nezkoušeno: %1</source>
        <translation>not tried: %1</translation>
    </message>
    <message>
        <source>chybí ID uživatele</source>
        <translation>no user ID</translation>
    </message>
    <message>
        <source>chybí heslo</source>
        <translation>no password</translation>
    </message>
    <message>
        <source>chybí adresa měřícího PC</source>
        <translation>no timing PC address</translation>
    </message>
    <message>
        <source>adresa měřícího PC „%1“ není IP adresa</source>
        <translation>the timing PC address “%1” is not an IP address</translation>
    </message>
    <message>
        <source>chybí Chronyx adresář</source>
        <translation>no Chronyx folder</translation>
    </message>
    <message>
        <source>ID %1, heslo zadáno, měřící PC %2, Chronyx adresář %3</source>
        <translation>ID %1, password set, timing PC %2, Chronyx folder %3</translation>
    </message>
    <message>
        <source>%1 – doplňte v okně a stiskněte Uložit</source>
        <translation>%1 – fill it in in the window and press Save</translation>
    </message>
    <message>
        <source>živé výsledky %1</source>
        <translation>live results %1</translation>
    </message>
    <message>
        <source>zkušební adresa %1 – pro závod smažte řádek URL v části [WEB] souboru %2</source>
        <translation>rehearsal address %1 – for the race, delete the URL line in section [WEB] of %2</translation>
    </message>
    <message>
        <source>složka není nastavena – vyberte ji tlačítkem se složkou</source>
        <translation>no folder set – choose it with the folder button</translation>
    </message>
    <message>
        <source>%1 – běží měřicí software a je to jeho datová složka?</source>
        <translation>%1 – is the timing software running, and is this its data folder?</translation>
    </message>
    <message>
        <source>Online.scdb, %1 a %2 čitelné; závod %3 „%4“, kodex %5, kolo %6</source>
        <translation>Online.scdb, %1 and %2 readable; event %3 “%4”, codex %5, heat %6</translation>
    </message>
    <message>
        <source>%1; výsledky nelze přečíst (%2)</source>
        <translation>%1; the results cannot be read (%2)</translation>
    </message>
    <message>
        <source>připojeno (%1)</source>
        <translation>connected (%1)</translation>
    </message>
    <message>
        <source>spojení není spuštěno – vyberte Chronyx adresář a stiskněte Uložit</source>
        <translation>the link is not started – choose the Chronyx folder and press Save</translation>
    </message>
    <message>
        <source>nepřipojeno: %1 – běží měřicí software a je adresa správná?</source>
        <translation>not connected: %1 – is the timing software running, and is the address right?</translation>
    </message>
    <message>
        <source>neověřeno: spojení drží běžící stanice této instalace – spusťte kontrolu tlačítkem v jejím okně</source>
        <translation>not checked: the running station of this install holds the link – start the check with the button in its window</translation>
    </message>
    <message>
        <source>adresa měřícího PC není zadána</source>
        <translation>no timing PC address is set</translation>
    </message>
    <message>
        <source>%1 přijímá spojení</source>
        <translation>%1 accepts connections</translation>
    </message>
    <message>
        <source>neodpovídá do %1 s</source>
        <translation>no answer within %1 s</translation>
    </message>
    <message>
        <source>%1 – %2 – běží měřicí software a je adresa správná?</source>
        <translation>%1 – %2 – is the timing software running, and is the address right?</translation>
    </message>
    <message>
        <source>adresa serveru „%1“ není platná – opravte řádek URL v části [WEB]</source>
        <translation>the server address “%1” is not valid – correct the URL line in section [WEB]</translation>
    </message>
    <message>
        <source>adresa serveru není platná</source>
        <translation>the server address is not valid</translation>
    </message>
    <message>
        <source>%1 nenalezen (%2) – je počítač připojen k internetu?</source>
        <translation>%1 not found (%2) – is the computer connected to the internet?</translation>
    </message>
    <message>
        <source>jméno serveru nenalezeno</source>
        <translation>the server&apos;s name was not found</translation>
    </message>
    <message>
        <source>%1 je adresa, jméno se nehledá</source>
        <translation>%1 is an address, no name to look up</translation>
    </message>
    <message>
        <source>%1 → %2 (%3 ms)</source>
        <translation>%1 → %2 (%3 ms)</translation>
    </message>
    <message>
        <source>%1 port %2: %3 – funguje internet a nebrání firewall?</source>
        <translation>%1 port %2: %3 – does the internet work, and is a firewall in the way?</translation>
    </message>
    <message>
        <source>spojení se serverem se nepodařilo</source>
        <translation>no connection to the server</translation>
    </message>
    <message>
        <source>%1 port %2, spojeno za %3 ms</source>
        <translation>%1 port %2, connected in %3 ms</translation>
    </message>
    <message>
        <source>spojení bez šifrování (http://) – heslo jde sítí čitelně; pro závod platí https://</source>
        <translation>unencrypted connection (http://) – the password crosses the network readable; the race uses https://</translation>
    </message>
    <message>
        <source>certifikát serveru neplatný – zkontrolujte datum a čas tohoto počítače</source>
        <translation>the server&apos;s certificate is not valid – check this computer&apos;s date and time</translation>
    </message>
    <message>
        <source>zabezpečené spojení selhalo – síť může spojení se serverem podvrhovat</source>
        <translation>the secure connection failed – the network may be intercepting the connection to the server</translation>
    </message>
    <message>
        <source>kořenové certifikáty systému</source>
        <translation>the system&apos;s root certificates</translation>
    </message>
    <message>
        <source>certifikační autorita %1</source>
        <translation>certificate authority %1</translation>
    </message>
    <message>
        <source>certifikát ověřen (%1)</source>
        <translation>certificate verified (%1)</translation>
    </message>
    <message>
        <source>zabezpečené spojení se nepodařilo</source>
        <translation>no secure connection</translation>
    </message>
    <message>
        <source>server na kontrolu verze neodpověděl (%1)</source>
        <translation>the server did not answer the version check (%1)</translation>
    </message>
    <message>
        <source>server neodpověděl</source>
        <translation>the server did not answer</translation>
    </message>
    <message>
        <source>odpověď není řádek verze (HTTP %1) – nechce síť přihlášení v prohlížeči?</source>
        <translation>the answer is not a version line (HTTP %1) – does the network want a login in the browser?</translation>
    </message>
    <message>
        <source>kontrola verze neodpověděla</source>
        <translation>the version check was not answered</translation>
    </message>
    <message>
        <source>odpověď „%1“ za %2 ms</source>
        <translation>answer “%1” in %2 ms</translation>
    </message>
    <message>
        <source>nezměřeno: server neodpověděl (%1)</source>
        <translation>not measured: the server did not answer (%1)</translation>
    </message>
    <message>
        <source>odezva %1 ms; rychlost odesílání nezměřena (%2)</source>
        <translation>round trip %1 ms; upload rate not measured (%2)</translation>
    </message>
    <message>
        <source>více než %1</source>
        <translation>more than %1</translation>
    </message>
    <message>
        <source>odezva %1 ms, odesílání %2</source>
        <translation>round trip %1 ms, upload %2</translation>
    </message>
    <message>
        <source>; seznam %1 kB: ~%2 s na odeslání</source>
        <translation>; list %1 kB: ~%2 s to send</translation>
    </message>
    <message>
        <source>; seznam výsledků je zatím prázdný</source>
        <translation>; the result list is empty so far</translation>
    </message>
    <message>
        <source> – pomalé připojení: výsledky se na web dostanou pozdě; zkuste jinou síť</source>
        <translation> – slow connection: results reach the web late; try another network</translation>
    </message>
    <message>
        <source>stav závodu nelze přečíst ze složky měření</source>
        <translation>the race state cannot be read from the timing folder</translation>
    </message>
    <message>
        <source>chybí heslo – zadejte ho a stiskněte Uložit</source>
        <translation>no password – type it and press Save</translation>
    </message>
    <message>
        <source>server nedostupný</source>
        <translation>server unreachable</translation>
    </message>
    <message>
        <source>stav závodu nelze odeslat: závod nebo kolo není číslo</source>
        <translation>the race state cannot be sent: the event or the heat is not a number</translation>
    </message>
    <message>
        <source>server přijal ID %1 a heslo (odeslán stav závodu: závod %2, kolo %3)</source>
        <translation>the server accepted ID %1 and the password (race state sent: event %2, heat %3)</translation>
    </message>
    <message>
        <source>server odmítl ID %1 nebo heslo (%2) – opravte je a stiskněte Uložit</source>
        <translation>the server refused ID %1 or the password (%2) – correct them and press Save</translation>
    </message>
    <message>
        <source>stav závodu nepřijat: %1</source>
        <translation>race state not accepted: %1</translation>
    </message>
    <message>
        <source>složku nelze vytvořit</source>
        <translation>the folder cannot be created</translation>
    </message>
    <message>
        <source>do %1 nelze zapisovat (%2) – neodeslané dokumenty by se neuložily</source>
        <translation>%1 cannot be written (%2) – documents not yet sent could not be saved</translation>
    </message>
    <message>
        <source>%1: volno jen %2 – uvolněte místo na disku</source>
        <translation>%1: only %2 free – free some disk space</translation>
    </message>
    <message>
        <source>%1: zápis v pořádku, volno %2</source>
        <translation>%1: writable, %2 free</translation>
    </message>
    <message>
        <source>stanice této instalace už běží (proces %1) – kontrolu spusťte tlačítkem v jejím okně</source>
        <translation>the station of this install is running already (process %1) – start the check with the button in its window</translation>
    </message>
    <message>
        <source>jiná stanice (proces %1) zapisuje do stejného souboru neodeslaných dokumentů %2 – nechte běžet jen jednu</source>
        <translation>another station (process %1) writes the same file of documents not yet sent, %2 – keep only one running</translation>
    </message>
    <message>
        <source>žádná jiná stanice neběží</source>
        <translation>no other station is running</translation>
    </message>
    <message>
        <source>server stanici nedovoluje běžet (přepínač „%1“)</source>
        <translation>the server does not let the station run (switch “%1”)</translation>
    </message>
    <message>
        <source>nabízena verze %1 %2 – aktualizujte před závodem tlačítkem nahoře v okně</source>
        <translation>version %1 %2 is offered – update before the race with the button at the top of the window</translation>
    </message>
    <message>
        <source>verze %1 je aktuální</source>
        <translation>version %1 is up to date</translation>
    </message>
    <message>
        <source>Nastavení</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Adresa serveru</source>
        <translation>Server address</translation>
    </message>
    <message>
        <source>Složka měření</source>
        <translation>Timing folder</translation>
    </message>
    <message>
        <source>Měřící PC</source>
        <translation>Timing PC</translation>
    </message>
    <message>
        <source>Server: jméno</source>
        <translation>Server: name</translation>
    </message>
    <message>
        <source>Server: spojení</source>
        <translation>Server: connection</translation>
    </message>
    <message>
        <source>Server: certifikát</source>
        <translation>Server: certificate</translation>
    </message>
    <message>
        <source>Server: kontrola verze</source>
        <translation>Server: version check</translation>
    </message>
    <message>
        <source>Server: rychlost</source>
        <translation>Server: speed</translation>
    </message>
    <message>
        <source>Účet</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Datová složka</source>
        <translation>Data folder</translation>
    </message>
    <message>
        <source>Jiná stanice</source>
        <translation>Another station</translation>
    </message>
    <message>
        <source>Aktualizace</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>CHYBA</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>Vše připraveno (položek: %1)</source>
        <translation>All ready (items: %1)</translation>
    </message>
    <message>
        <source>Neprošlo %1 z %2 položek</source>
        <translation>%1 of %2 items failed</translation>
    </message>
    <message>
        <source>Kontrola před závodem – Orvana Ruru %1 – %2</source>
        <translation>Pre-race check – Orvana Ruru %1 – %2</translation>
    </message>
    <message>
        <source>Soubor nastavení: %1</source>
        <translation>Settings file: %1</translation>
    </message>
    <message>
        <source>Účet nebyl ověřen: ověří ho tlačítko Kontrola před závodem nebo orvana_ruru --check --publish-online (odešle stav závodu).</source>
        <translation>The account was not checked: the Pre-race check button or orvana_ruru --check --publish-online checks it (it publishes the race state).</translation>
    </message>
    <message>
        <source>Kontrola před závodem: %1 %2</source>
        <translation>Pre-race check: %1 %2</translation>
    </message>
    <message>
        <source>Kontrola před závodem: %1</source>
        <translation>Pre-race check: %1</translation>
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
    <message>
        <source>sledování počítače</source>
        <translation>watching the computer</translation>
    </message>
</context>
<context>
    <name>station::Supervision</name>
    <message>
        <source>Stanice se neočekávaně ukončila v %1 a byla znovu spuštěna</source>
        <translation>The station ended unexpectedly at %1 and was started again</translation>
    </message>
    <message>
        <source>Stanice se neočekávaně ukončila v %1 a znovu spuštěna nebyla: za %2 min to bylo už %3×</source>
        <translation>The station ended unexpectedly at %1 and was not started again: %3 times in %2 min</translation>
    </message>
    <message>
        <source>Minulý běh stanice (spuštěný v %1) skončil neočekávaně</source>
        <translation>The last run of the station (started at %1) ended unexpectedly</translation>
    </message>
</context>
<context>
    <name>station::SystemWatch</name>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>Stanice brání uspání počítače, dokud je zapnuté spojení s měřícím PC</source>
        <translation>The station keeps the computer from sleeping while the link to the timing PC is on</translation>
    </message>
    <message>
        <source>Počítač usíná</source>
        <translation>The computer goes to sleep</translation>
    </message>
    <message>
        <source>Počítač běží na baterii %1</source>
        <translation>The computer runs on its battery %1</translation>
    </message>
    <message>
        <source>Počítač je opět napájen ze sítě</source>
        <translation>The computer runs on mains power again</translation>
    </message>
    <message>
        <source>Baterie je pod %1 % (%2 %) – připojte nabíječku, jinak se počítač brzy vypne</source>
        <translation>The battery is under %1 % (%2 %) – plug in the charger, or the computer will soon turn off</translation>
    </message>
    <message>
        <source>Baterie je pod %1 % (%2 %)</source>
        <translation>The battery is under %1 % (%2 %)</translation>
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
