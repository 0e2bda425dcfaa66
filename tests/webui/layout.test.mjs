// Layout of the page in the editor's web view: region boxes, stacking,
// pointer handling, selection, cursors, and what the page loads.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { openSession, editorSize, assertClose } from './harness.mjs';
import { answerInitialUpdates, deliver } from './backend.mjs';
import { repoRoot, picturePaths } from './server.mjs';

let session;
before(async () => { session = await openSession(); });
after(async () => { await session?.close(); });

// Opens the page with the attachments' default answers, so the knob stands upright.
async function openAnswered(options = {}) {
    const page = await session.openPage(options);
    await answerInitialUpdates(page);
    await page.waitForFunction(() => document.getAnimations().length === 0); // knob and picture transitions
    return page;
}

async function box(page, selector, index = 0) {
    return page.evaluate(([s, i]) => {
        const r = document.querySelectorAll(s)[i].getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    }, [selector, index]);
}

function assertBox(actual, expected, label) {
    for (const [key, value] of Object.entries(expected))
        assertClose(actual[key], value, 0.5, `${label} ${key}`);
}

// Expected region boxes for a view of width w and height h.
function regions(w, h) {
    return [
        ['.border', 0, { left: 0, top: 0, width: w, height: h }],
        ['.divider.top', 0, { left: 20, right: w - 20, top: 47, height: 1 }],
        ['.divider.middle', 0, { left: 20, right: w - 20, top: 115, height: 1 }],
        ['.divider.bottom', 0, { left: 20, right: w - 20, top: 360, height: 1 }],
        ['.model-buttons', 0, { left: 70, top: 70, width: 460, height: 30 }],
        ['.model-button', 0, { left: 70, right: 180, top: 70, bottom: 100 }],
        ['.model-button', 1, { left: 190, right: 300, top: 70, bottom: 100 }],
        ['.model-button', 2, { left: 310, right: 420, top: 70, bottom: 100 }],
        ['.model-button', 3, { left: 430, right: 530, top: 70, bottom: 100 }],
        ['.vu-meter.input', 0, { left: 55, top: 193, width: 90, height: 90 }],
        ['.vu-meter.output', 0, { left: 455, top: 193, width: 90, height: 90 }],
        ['.knob-container', 0, { left: 175, top: 180, width: 90, height: 90 }],
        ['#intensityKnob', 0, { left: 175, top: 180, width: 90, height: 90 }],
        ['.knob-label', 0, { left: 175, top: 280, width: 90 }],
        ['#snakeImage', 0, { left: 267, top: 145, width: 216, height: 216 }],
        ['.quality-label', 0, { left: 162, top: 375 }],
        ['.quality-button', 0, { left: 50, right: 125, top: 395, bottom: 423 }],
        ['.quality-button', 1, { left: 135, right: 210, top: 395, bottom: 423 }],
        ['.quality-button', 2, { left: 220, right: 295, top: 395, bottom: 423 }],
        ['#autogainToggle', 0, { left: 450, top: 395, width: 100, height: 28 }],
        ['.version-label', 0, { right: w - 10, bottom: h - 6 }],
        // Meter parts, inside the faces' 2px borders.
        ['.vu-scale', 0, { left: 57, width: 86, top: 203, height: 20 }],
        ['.vu-scale', 1, { left: 457, width: 86, top: 203, height: 20 }],
        ['.vu-label', 0, { bottom: 276 }],
        ['.vu-label', 1, { bottom: 276 }],
    ];
}

describe('region boxes', () => {
    const variants = [
        { name: 'the editor view', viewport: editorSize, pictures: true },
        { name: 'the editor view without pictures', viewport: editorSize, pictures: false },
        { name: 'a larger view', viewport: { width: 800, height: 600 }, pictures: true },
    ];

    for (const variant of variants) {
        it(`every region sits at its place in ${variant.name}`, async () => {
            // As if no picture had been built in: every picture request fails.
            if (!variant.pictures)
                await session.context.route('**/img/**', (route) => route.fulfill({ status: 404, body: '' }));
            try {
                const view = await openAnswered({ viewport: variant.viewport });
                const { width: w, height: h } = variant.viewport;
                for (const [selector, index, expected] of regions(w, h))
                    assertBox(await box(view, selector, index), expected, `${selector}[${index}]`);

                // Title: one line, centred on the view, 28px from the top.
                const title = await box(view, '.title');
                assertClose((title.left + title.right) / 2, w / 2, 0.5, 'title centre');
                assertClose(title.top, 28, 0.5, 'title top');
                assert.ok(title.height < 30, `title on one line (height ${title.height})`);

                // Knob label centred under the knob; meter names centred in their meters.
                for (const [selector, index, centre] of [['.knob-label', 0, 220], ['.vu-label', 0, 100], ['.vu-label', 1, 500]]) {
                    const b = await box(view, selector, index);
                    assertClose((b.left + b.right) / 2, centre, 0.5, `${selector}[${index}] centre`);
                }

                // Scale labels: first and last at the padding edges, even spaces between.
                for (const [meter, innerLeft] of [[0, 57], [1, 457]]) {
                    const spans = await view.evaluate((m) => [...document.querySelectorAll('.vu-scale')[m].children]
                        .map((s) => { const r = s.getBoundingClientRect(); return [r.left, r.right, s.textContent]; }), meter);
                    assert.deepEqual(spans.map((s) => s[2]), ['-20', '-10', '-7', '-5', '-3', '0', '+3']);
                    assertClose(spans[0][0], innerLeft + 8, 0.5, 'first scale label');
                    assertClose(spans.at(-1)[1], innerLeft + 86 - 8, 0.5, 'last scale label');
                    const gaps = spans.slice(1).map((s, i) => s[0] - spans[i][1]);
                    for (const gap of gaps)
                        assertClose(gap, gaps[0], 0.5, 'space between scale labels');
                }
                assert.deepEqual(view.errors, []);
                await view.close();
            } finally {
                if (!variant.pictures)
                    await session.context.unroute('**/img/**');
            }
        });
    }

    it('each needle stands on its pivot and reaches 40px', async () => {
        const view = await openAnswered();
        // -8.5 dB is half way up the scale: both needles upright.
        await deliver(view, 'inputLevel', -8.5);
        await deliver(view, 'outputLevel', -8.5);
        await view.waitForFunction(() => ['inputNeedle', 'outputNeedle'].every((id) =>
            Math.abs(Number(/rotate\(([^)]+)deg\)/.exec(document.getElementById(id).style.transform)[1])) < 1e-4));
        await view.waitForTimeout(200); // the needle's own transition
        assertBox(await box(view, '#inputNeedle'), { left: 99, right: 101, top: 226, bottom: 266 }, 'input needle');
        assertBox(await box(view, '#outputNeedle'), { left: 499, right: 501, top: 226, bottom: 266 }, 'output needle');
        await view.close();
    });
});

describe('stacking', () => {
    it('regions compare in one stack at their levels', async () => {
        const view = await openAnswered();
        const levels = await view.evaluate(() => {
            const container = document.querySelector('.container');
            const style = getComputedStyle(container);
            return {
                container: [style.position, style.zIndex],
                children: [...container.children].map((e) => [
                    e.className.replace(' active', ''), getComputedStyle(e).position, getComputedStyle(e).zIndex]),
                needles: [...document.querySelectorAll('.vu-needle')].map((e) => getComputedStyle(e).zIndex),
            };
        });
        assert.deepEqual(levels.container, ['relative', 'auto'], 'the container makes no stacking context');
        // Document order matters at equal levels: the output meter follows the picture it overlaps.
        assert.deepEqual(levels.children, [
            ['border', 'absolute', '100'],
            ['divider top', 'absolute', '10'],
            ['divider middle', 'absolute', '10'],
            ['divider bottom', 'absolute', '10'],
            ['title', 'absolute', '20'],
            ['model-buttons', 'absolute', '30'],
            ['vu-meter input', 'absolute', '30'],
            ['knob-container', 'absolute', '40'],
            ['knob-label', 'absolute', '20'],
            ['snake-overlay', 'absolute', '5'],
            ['vu-meter output', 'absolute', '30'],
            ['quality-label', 'absolute', '20'],
            ['quality-buttons', 'absolute', '30'],
            ['autogain-toggle', 'absolute', '30'],
            ['version-label', 'absolute', '20'],
        ]);
        assert.deepEqual(levels.needles, ['5', '5']);
        await view.close();
    });
});

describe('pointer', () => {
    // Where a press lands, recorded on the way down.
    async function pressTarget(view, x, y, button = 'left') {
        await view.evaluate(() => {
            window.__pressed = null;
            document.addEventListener('mousedown', (e) => {
                window.__pressed = e.target.id || e.target.className;
            }, { capture: true, once: true });
        });
        await view.mouse.click(x, y, { button });
        return view.evaluate(() => window.__pressed);
    }

    it('passes through the frame, dividers, picture, labels and meter parts', async () => {
        const view = await openAnswered();
        const centre = async (selector, index = 0) => {
            const b = await box(view, selector, index);
            return [(b.left + b.right) / 2, (b.top + b.bottom) / 2];
        };
        const cases = [
            ['frame', [1, 225], 'container'],
            ['divider', [30, 47], 'container'],
            ['picture', [375, 320], 'container'],
            ['knob label', await centre('.knob-label'), 'container'],
            ['version label', await centre('.version-label'), 'container'],
            ['meter scale', await centre('.vu-scale span', 3), 'vu-face'],
            ['meter name', await centre('.vu-label', 1), 'vu-face'],
            ['needle', [92, 258], 'vu-face'],
            ['knob segments', [220, 225], 'intensityKnob'],
            ['knob pointer dot', [220, 189], 'intensityKnob'],
            ['knob highlight', [196, 201], 'intensityKnob'],
            ['knob cross-hatch ring', [220, 261], 'intensityKnob'],
        ];
        for (const [name, [x, y], expected] of cases)
            assert.equal(await pressTarget(view, x, y), expected, name);

        const passing = await view.evaluate(() => ['.border', '.divider', '.snake-overlay', '.knob-label', '.version-label',
            '.vu-scale', '.vu-needle', '.vu-label', '.knob-segments', '.knob-indicator']
            .map((s) => [s, getComputedStyle(document.querySelector(s)).pointerEvents]));
        assert.deepEqual(passing.filter(([, value]) => value !== 'none'), []);
        await view.close();
    });

    it('shows no context menu anywhere', async () => {
        const view = await openAnswered();
        await view.evaluate(() => {
            window.__menus = [];
            window.addEventListener('contextmenu', (e) => window.__menus.push(e.defaultPrevented));
        });
        for (const [x, y] of [[300, 38], [220, 225], [125, 85], [375, 320], [100, 240], [500, 409], [10, 440]])
            await view.mouse.click(x, y, { button: 'right' });
        assert.deepEqual(await view.evaluate(() => window.__menus), Array(7).fill(true));
        await view.close();
    });

    it('lets no text be selected', async () => {
        const view = await openAnswered();
        await view.mouse.click(300, 38, { clickCount: 3 });
        await view.mouse.move(30, 30);
        await view.mouse.down();
        await view.mouse.move(580, 440, { steps: 5 });
        await view.mouse.up();
        assert.equal(await view.evaluate(() => window.getSelection().toString()), '');
        await view.keyboard.press('Control+A');
        assert.equal(await view.evaluate(() => window.getSelection().toString()), '');
        await view.close();
    });

    it('shows the arrow except over the knob and the buttons', async () => {
        const view = await openAnswered();
        const points = [
            [[220, 225], 'ns-resize'],
            [[125, 85], 'pointer'], [[245, 85], 'pointer'], [[365, 85], 'pointer'], [[480, 85], 'pointer'],
            [[87, 409], 'pointer'], [[172, 409], 'pointer'], [[257, 409], 'pointer'], [[500, 409], 'pointer'],
            [[300, 38], 'default'], [[375, 320], 'default'], [[100, 240], 'default'], [[220, 287], 'default'],
            [[180, 380], 'default'],
        ];
        const cursors = await view.evaluate((list) => list.map(([[x, y]]) =>
            getComputedStyle(document.elementFromPoint(x, y)).cursor), points);
        assert.deepEqual(cursors, points.map(([, cursor]) => cursor));
        await view.close();
    });

    it('brightens an unlit button under the pointer and keeps a lit one lit', async () => {
        const view = await openAnswered();
        const fill = (selector) => view.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundColor, selector);
        assert.equal(await fill('.model-button:nth-child(2)'), 'rgba(139, 168, 112, 0.3)');
        for (const [selector, under] of [
            ['.model-button:nth-child(2)', 'rgba(139, 168, 112, 0.5)'],
            ['.model-button:nth-child(1)', 'rgba(107, 142, 35, 0.6)'],
            ['.quality-button:nth-child(2)', 'rgba(107, 142, 35, 0.6)'],
            ['#autogainToggle', 'rgba(139, 168, 112, 0.5)'],
        ]) {
            await view.hover(selector);
            await view.waitForFunction((s) => document.querySelector(s).getAnimations().length === 0, selector);
            assert.equal(await fill(selector), under, selector);
        }
        await view.close();
    });
});

describe('document', () => {
    it('loads nothing but the resource table, and has the expected head and markup', async () => {
        const before = session.server.requests.length;
        const view = await openAnswered();
        await view.waitForLoadState('load');
        const requested = new Set(session.server.requests.slice(before));
        requested.delete('/favicon.ico'); // asked for by the browser itself, not the page
        const served = new Set(['/', '/index.html', '/js/juce/index.js', '/js/juce/check_native_interop.js', ...picturePaths]);
        assert.deepEqual([...requested].filter((p) => !served.has(p)), []);
        for (const needed of ['/', '/js/juce/index.js', '/js/juce/check_native_interop.js', '/img/paper1.jpg',
                              '/img/snake_archiveplate_0068.png'])
            assert.ok(requested.has(needed), needed);

        const doc = await view.evaluate(() => ({
            compatMode: document.compatMode,
            charset: document.characterSet,
            lang: document.documentElement.lang,
            head: [...document.head.children].map((e) => [e.tagName, e.getAttribute('charset') ?? e.getAttribute('name') ?? e.textContent.slice(0, 30)]),
            viewport: document.querySelector('meta[name="viewport"]').content,
            styleSheets: document.styleSheets.length,
            links: document.querySelectorAll('link').length,
            scripts: [...document.scripts].map((s) => [s.type, s.src]),
            fonts: document.fonts.size,
            bodyChildren: [...document.body.children].map((e) => e.tagName + (e.className ? '.' + e.className : '')),
            markup: [...document.querySelectorAll('.container, .container *')].map((e) => [
                e.tagName.toLowerCase(),
                e.getAttribute('class') ?? '',
                e.id,
                [...e.attributes].filter((a) => !['class', 'id', 'style'].includes(a.name)).map((a) => `${a.name}=${a.value}`).join(' '),
                e.children.length === 0 ? e.textContent : '',
            ]),
            glyph: getComputedStyle(document.getElementById('autogainToggle'), '::after').content,
        }));
        assert.equal(doc.compatMode, 'CSS1Compat');
        assert.equal(doc.charset, 'UTF-8');
        assert.equal(doc.lang, 'en');
        assert.deepEqual(doc.head, [['META', 'UTF-8'], ['META', 'viewport'], ['TITLE', 'Brenvale Saturation Modeling'], ['STYLE', doc.head[3][1]]]);
        assert.equal(doc.viewport, 'width=device-width, initial-scale=1.0');
        assert.equal(doc.styleSheets, 1);
        assert.equal(doc.links, 0);
        assert.deepEqual(doc.scripts, [['module', '']]);
        assert.equal(doc.fonts, 0);
        assert.deepEqual(doc.bodyChildren, ['DIV.container', 'SCRIPT']);
        assert.equal(doc.glyph, '"\u2766"');

        const scale = ['-20', '-10', '-7', '-5', '-3', '0', '+3'].map((t) => ['span', '', '', '', t]);
        assert.deepEqual(doc.markup, [
            ['div', 'container', '', '', ''],
            ['div', 'border', '', '', ''],
            ['div', 'divider top', '', '', ''],
            ['div', 'divider middle', '', '', ''],
            ['div', 'divider bottom', '', '', ''],
            ['div', 'title', '', '', 'BRENVALE SATURATION'],
            ['div', 'model-buttons', '', '', ''],
            ['button', 'model-button active', '', 'data-model=0', 'MAGNETIC'],
            ['button', 'model-button', '', 'data-model=1', 'TUBE'],
            ['button', 'model-button', '', 'data-model=2', 'TRANSFORMER'],
            ['button', 'model-button', '', 'data-model=3', 'DIODE'],
            ['div', 'vu-meter input', '', '', ''],
            ['div', 'vu-face', '', '', ''],
            ['div', 'vu-scale', '', '', ''], ...scale,
            ['div', 'vu-needle', 'inputNeedle', '', ''],
            ['div', 'vu-label', '', '', 'IN'],
            ['div', 'knob-container', '', '', ''],
            ['div', 'knob', 'intensityKnob', '', ''],
            ['div', 'knob-segments', '', '', ''],
            ['div', 'knob-indicator', '', '', ''],
            ['div', 'knob-label', '', '', 'INTENSITY'],
            ['img', 'snake-overlay', 'snakeImage', 'src=img/snake_archiveplate_0068.png alt=Snake illustration', ''],
            ['div', 'vu-meter output', '', '', ''],
            ['div', 'vu-face', '', '', ''],
            ['div', 'vu-scale', '', '', ''], ...scale,
            ['div', 'vu-needle', 'outputNeedle', '', ''],
            ['div', 'vu-label', '', '', 'OUT'],
            ['div', 'quality-label', '', '', 'QUALITY'],
            ['div', 'quality-buttons', '', '', ''],
            ['button', 'quality-button', '', 'data-quality=0', 'LOW'],
            // MID was lit by the markup, and is again after the answers.
            ['button', 'quality-button active', '', 'data-quality=1', 'MID'],
            ['button', 'quality-button', '', 'data-quality=2', 'HIGH'],
            ['button', 'autogain-toggle', 'autogainToggle', '', 'AUTOGAIN'],
            ['div', 'version-label', '', '', 'v1.1.3'],
        ]);
        await view.close();
    });

    it('saves a screenshot of the default state', async () => {
        const view = await openAnswered();
        const file = path.join(repoRoot, 'build', 'artifacts', 'webui-default.png');
        await fs.mkdir(path.dirname(file), { recursive: true });
        await view.screenshot({ path: file });
        assert.ok((await fs.stat(file)).size > 0);
        await view.close();
    });
});
