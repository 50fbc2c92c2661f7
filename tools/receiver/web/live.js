// The live results page: asks the receiver for the latest documents twice a
// second and shows them. Every value comes from outside and is put into the
// page as text (textContent), never as markup.
'use strict';

(function () {
  const POLL_MS = 500;

  // Where each value of a result or finish row is: columns.js, which the
  // receiver writes from the station's own table of the row's columns.
  const COLUMNS = window.orvanaColumns;
  const R = COLUMNS.result;

  // "/live/123" shows user 123; "/" the user who published last.
  const match = /^\/live\/(\d{1,20})\/?$/.exec(window.location.pathname);
  const stateUrl = '/api/state' + (match ? '?user=' + encodeURIComponent(match[1]) : '');

  let shownVersion = null;
  let shownUser;
  let lastChanged = 0;
  const openHeats = new Map(); // heat -> open, as the spectator left it

  // The station writes "&nbsp" for every missing value.
  function clean(value) {
    if (typeof value !== 'string') {
      return '';
    }
    return value.replace(/&nbsp;?/g, ' ').trim();
  }

  function rowsOf(value) {
    return Array.isArray(value) ? value.filter(Array.isArray) : [];
  }

  function isPlaceholder(row) {
    return row.every((value) => clean(value) === '');
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    return node;
  }

  function empty(text) {
    return element('p', 'empty', text);
  }

  function at(index) {
    return (row) => clean(row[index]);
  }

  // Hundredths of a second as the results write times: "1:05.43", "45.23".
  function raceTime(hundredths) {
    const seconds = Math.floor(hundredths / 100);
    const minutes = Math.floor(seconds / 60);
    const fraction = String(hundredths % 100).padStart(2, '0');
    return minutes > 0
      ? minutes + ':' + String(seconds % 60).padStart(2, '0') + '.' + fraction
      : (seconds % 60) + '.' + fraction;
  }

  // The course's running times come in thousandths of a second; anything
  // else (a negative difference, a word) is shown as it came.
  function runningTime(index) {
    return (row) => {
      const text = clean(row[index]);
      return /^\d{1,15}$/.test(text) ? raceTime(Math.floor(Number(text) / 10)) : text;
    };
  }

  // A place is a number; a status (DNF, DSQ/12) is shown with the time instead.
  function place(index) {
    return (row) => {
      const text = clean(row[index]);
      return /^\d+$/.test(text) ? text : '';
    };
  }

  // columns: [{label, cls, value(row) -> text, optional}]; an optional column
  // that is blank in every row is left out. Groups of rows (the categories
  // of a result list) share the one table, so that their columns line up,
  // each under a row of its name.
  function groupedTable(columns, groups) {
    const rows = groups.flatMap((group) => group.rows);
    const used = columns.filter(
      (column) => !column.optional || rows.some((row) => column.value(row) !== ''));
    const node = element('table');
    const head = element('thead');
    const headRow = element('tr');
    for (const column of used) {
      headRow.appendChild(element('th', column.cls, column.label));
    }
    head.appendChild(headRow);
    node.appendChild(head);
    for (const group of groups) {
      const body = element('tbody');
      if (group.name !== undefined) {
        const nameRow = element('tr', 'group');
        const name = element('th', null, group.name);
        name.colSpan = used.length;
        nameRow.appendChild(name);
        body.appendChild(nameRow);
      }
      for (const row of group.rows) {
        const tr = element('tr');
        for (const column of used) {
          tr.appendChild(element('td', column.cls, column.value(row)));
        }
        body.appendChild(tr);
      }
      node.appendChild(body);
    }
    return node;
  }

  function table(columns, rows) {
    return groupedTable(columns, [{ rows: rows }]);
  }

  function renderHeader(state) {
    const online = state.online;
    const title1 = online ? clean(online.title1) : '';
    const title2 = online ? clean(online.title2) : '';
    document.getElementById('title1').textContent = title1 || 'Živé výsledky';
    const subtitle = document.getElementById('title2');
    subtitle.textContent = online ? title2 : 'Čekání na data ze stanice…';
    subtitle.hidden = subtitle.textContent === '';
    const heat = document.getElementById('heat');
    const heatNumber = online && Number.isInteger(online.heat) && online.heat > 0 ? online.heat : null;
    heat.textContent = heatNumber ? heatNumber + '. kolo' : '';
    heat.hidden = heatNumber === null;
    document.title = (title1 ? title1 + ' – ' : '') + 'Živé výsledky';
  }

  function renderMessage(state) {
    const text = state.message ? clean(state.message.text) : '';
    document.getElementById('message').textContent = text;
    document.getElementById('message-section').hidden = text === '';
  }

  function renderCourse(state) {
    const rows = rowsOf(state.course && state.course.rows).filter(
      (row) => row.length === 13 && clean(row[1]) !== '');
    const target = document.getElementById('course');
    if (rows.length === 0) {
      target.replaceChildren(empty('Nikdo na trati'));
      return;
    }
    target.replaceChildren(table([
      { label: 'Č.', cls: 'num', value: at(1) },
      { label: 'Jméno', cls: 'name', value: at(2) },
      { label: 'Kat.', cls: 'opt', value: at(3), optional: true },
      { label: 'Klub', cls: 'opt', value: at(10), optional: true },
      { label: 'Stát', cls: 'opt', value: at(12), optional: true },
      { label: 'Čas', cls: 'time', value: runningTime(6) },
    ], rows));
  }

  // The gap column; a category leader's finish row carries the lead over the
  // next finisher ("-0.45") in its club's place when it has no club.
  function gap(row) {
    const diff = clean(row[R.DIFF]);
    if (diff === '' && row.length === COLUMNS.resultLength && /^-\d/.test(clean(row[R.CLUB]))) {
      return clean(row[R.CLUB]);
    }
    return diff;
  }

  function resultColumns(rows, rankLabel) {
    const twoHeats = rows.some((row) => clean(row[R.HEAT2]) !== '');
    return [
      { label: rankLabel, cls: 'num', value: place(R.RANK) },
      { label: 'Č.', cls: 'num', value: at(R.BIB) },
      { label: 'Jméno', cls: 'name', value: at(R.NAME) },
      { label: 'Národ/Klub', cls: 'opt', value: at(R.NATCLUB), optional: true },
      { label: '1. kolo', cls: 'time opt', value: twoHeats ? at(R.HEAT1) : () => '', optional: true },
      { label: '2. kolo', cls: 'time opt', value: at(R.HEAT2), optional: true },
      { label: 'Čas', cls: 'time total', value: at(R.TIME) },
      { label: 'Ztráta', cls: 'time', value: gap, optional: true },
    ];
  }

  // The heat a document came in, when it is not the heat now timed.
  function formerHeat(state, kept) {
    const now = state.online && Number.isInteger(state.online.heat) ? state.online.heat : null;
    return kept && Number.isInteger(kept.heat) && now !== null && kept.heat !== now ? kept.heat : null;
  }

  function renderFinish(state) {
    const rows = rowsOf(state.finish && state.finish.rows).filter(
      (row) => row.length >= COLUMNS.blankLength && !isPlaceholder(row));
    const target = document.getElementById('finish');
    const former = formerHeat(state, state.finish);
    const label = document.getElementById('finish-heat');
    label.textContent = former !== null && rows.length > 0 ? '(' + former + '. kolo)' : '';
    label.hidden = label.textContent === '';
    if (rows.length === 0) {
      target.replaceChildren(empty('Zatím nikdo v cíli'));
      return;
    }
    const columns = resultColumns(rows, 'Poř.');
    columns.splice(3, 0, { label: 'Kat.', cls: 'opt', value: at(R.CAT), optional: true });
    target.replaceChildren(table(columns, rows));
  }

  // The result list: data rows, grouped by category; the placeholder rows
  // that start each category on a new page are skipped.
  function renderResult(state) {
    const rows = rowsOf(state.result && state.result.rows).filter(
      (row) => row.length === COLUMNS.resultLength && !isPlaceholder(row));
    const target = document.getElementById('result');
    if (rows.length === 0) {
      target.replaceChildren(empty('Výsledky zatím nejsou'));
      return;
    }
    const groups = [];
    for (const row of rows) {
      const category = clean(row[R.CAT]);
      if (groups.length === 0 || groups[groups.length - 1].category !== category) {
        groups.push({ category: category, name: category ? 'Kategorie ' + category : 'Bez kategorie', rows: [] });
      }
      groups[groups.length - 1].rows.push(row);
    }
    target.replaceChildren(groupedTable(resultColumns(rows, 'Poř.'), groups));
  }

  function renderStartLists(state) {
    const heats = state.startlists && Array.isArray(state.startlists.heats) ? state.startlists.heats : [];
    const lists = heats
      .map((heat) => ({ heat: String(heat.heat), rows: rowsOf(heat.rows).filter((row) => row.length === 7) }))
      .filter((heat) => heat.rows.length > 0);
    const target = document.getElementById('startlists');
    if (lists.length === 0) {
      target.replaceChildren(empty('Startovní listina zatím není'));
      return;
    }
    const current = state.online && Number.isInteger(state.online.heat) ? String(state.online.heat) : lists[0].heat;
    const nodes = [];
    for (const list of lists) {
      const details = element('details', 'heat-list');
      details.open = openHeats.has(list.heat) ? openHeats.get(list.heat) : list.heat === current;
      const summary = element('summary', null, list.heat + '. kolo (' + list.rows.length + ' závodníků)');
      // A click on the summary is the spectator's choice; it comes before the toggle.
      summary.addEventListener('click', () => openHeats.set(list.heat, !details.open));
      details.appendChild(summary);
      details.appendChild(table([
        { label: 'Poř.', cls: 'num', value: at(0) },
        { label: 'Č.', cls: 'num', value: at(1) },
        { label: 'Jméno', cls: 'name', value: at(2) },
        { label: 'Kat.', cls: 'opt', value: at(3), optional: true },
        { label: 'Národ/Klub', cls: 'opt', value: at(4), optional: true },
      ], list.rows));
      nodes.push(details);
    }
    target.replaceChildren(...nodes);
  }

  function render(state) {
    renderHeader(state);
    renderMessage(state);
    renderCourse(state);
    renderFinish(state);
    renderResult(state);
    renderStartLists(state);
  }

  function showLink(up) {
    const link = document.getElementById('link');
    link.textContent = up ? '● Živě' : 'Spojení přerušeno';
    link.className = up ? 'link up' : 'link down';
    const updated = document.getElementById('updated');
    updated.textContent = lastChanged > 0
      ? 'aktualizováno ' + new Date(lastChanged).toLocaleTimeString('cs-CZ')
      : '';
  }

  async function poll() {
    try {
      const response = await fetch(stateUrl, { cache: 'no-store' });
      if (!response.ok) {
        throw new Error('HTTP ' + response.status);
      }
      const state = await response.json();
      if (state.version !== shownVersion || state.user !== shownUser) {
        render(state);
        shownVersion = state.version;
        shownUser = state.user;
        lastChanged = typeof state.changed === 'number' ? state.changed : 0;
      }
      showLink(true);
    } catch (failure) {
      showLink(false);
    } finally {
      window.setTimeout(poll, POLL_MS);
    }
  }

  poll();
})();
