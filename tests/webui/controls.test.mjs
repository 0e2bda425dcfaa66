// The controls against the bridge: what each one sends, when it lights or
// turns, and how it follows parameter changes reported by the native side.
import { describe, it, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, readControls, litAt, pictureOf, assertClose } from './harness.mjs';
import { answerInitialUpdates, clearSent, hostSets, sentMessages, sentOn } from './backend.mjs';

let session;
let page;
before(async () => { session = await openSession(); });
after(async () => { await session?.close(); });

// Every test starts from a loaded page whose attachments have answered with
// the parameter defaults, and ends by checking that no gesture was sent.
beforeEach(async () => {
    page = await session.openPage();
    await answerInitialUpdates(page);
    await clearSent(page);
});
afterEach(async () => {
    if (!page)
        return;
    const gestures = (await sentMessages(page)).filter(
        (m) => m.payload.eventType === 'sliderDragStarted' || m.payload.eventType === 'sliderDragEnded');
    const errors = page.errors;
    await page.close();
    page = null;
    assert.deepEqual(gestures, [], 'no control sends a drag start or end');
    assert.deepEqual(errors, []);
});

const valueChanged = (value) => ({ eventType: 'valueChanged', value });

const centreOf = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

describe('button groups', () => {
    const groups = [
        { name: 'MODEL', selector: '.model-button', count: 4, order: [1, 2, 3, 0] },
        { name: 'QUALITY', selector: '.quality-button', count: 3, order: [2, 0, 1] },
    ];

    for (const group of groups) {
        it(`${group.name}: a click sends the index and lights the button at once`, async () => {
            let reported = group.name === 'MODEL' ? 0 : 1;
            for (const index of group.order) {
                await clearSent(page);
                await page.locator(group.selector).nth(index).click();
                assert.deepEqual(await sentOn(page, group.name), [valueChanged(index)]);

                const clicked = await readControls(page);
                const lit = group.name === 'MODEL' ? clicked.modelLit : clicked.qualityLit;
                assert.deepEqual(lit, litAt(index, group.count), `button ${index} lit before any echo`);
                if (group.name === 'MODEL')
                    assert.equal(clicked.pictureSrc, pictureOf[reported], 'picture waits for the echo');

                await hostSets(page, group.name, index);
                reported = index;
                const echoed = await readControls(page);
                assert.deepEqual(group.name === 'MODEL' ? echoed.modelLit : echoed.qualityLit,
                                 litAt(index, group.count));
                if (group.name === 'MODEL')
                    assert.equal(echoed.pictureSrc, pictureOf[index], 'picture follows the echo');
            }
        });
    }

    it('clicking the lit button sends its value again and it stays lit', async () => {
        await page.locator('.quality-button').nth(1).click();
        await page.locator('.quality-button').nth(1).click();
        assert.deepEqual(await sentOn(page, 'QUALITY'), [valueChanged(1), valueChanged(1)]);
        assert.deepEqual((await readControls(page)).qualityLit, litAt(1, 3));
    });
});

describe('auto gain', () => {
    it('a click sends the negation of the current value and lights at once', async () => {
        await page.click('#autogainToggle');
        assert.deepEqual(await sentOn(page, 'AUTOGAIN'), [valueChanged(true)]);
        assert.equal((await readControls(page)).autogainLit, true);

        await page.click('#autogainToggle');
        assert.deepEqual(await sentOn(page, 'AUTOGAIN'), [valueChanged(true), valueChanged(false)]);
        assert.equal((await readControls(page)).autogainLit, false);

        // The host switched it on: the next click switches it off.
        await hostSets(page, 'AUTOGAIN', true);
        assert.equal((await readControls(page)).autogainLit, true);
        await clearSent(page);
        await page.click('#autogainToggle');
        assert.deepEqual(await sentOn(page, 'AUTOGAIN'), [valueChanged(false)]);
        assert.equal((await readControls(page)).autogainLit, false);
    });
});

describe('host changes', () => {
    const cases = [
        { name: 'INTENSITY', value: 25, check: (c) => {
            assertClose(c.knobAngle, -67.5, 1e-9, 'knob angle');
            assertClose(c.pictureOpacity, 0.4, 1e-9, 'picture opacity');
        } },
        { name: 'INTENSITY', value: 100, check: (c) => {
            assertClose(c.knobAngle, 135, 1e-9, 'knob angle');
            assertClose(c.pictureOpacity, 1, 1e-9, 'picture opacity');
        } },
        { name: 'MODEL', value: 3, check: (c) => {
            assert.deepEqual(c.modelLit, litAt(3, 4));
            assert.equal(c.pictureSrc, pictureOf[3]);
        } },
        { name: 'MODEL', value: 1, check: (c) => {
            assert.deepEqual(c.modelLit, litAt(1, 4));
            assert.equal(c.pictureSrc, pictureOf[1]);
        } },
        { name: 'QUALITY', value: 0, check: (c) => assert.deepEqual(c.qualityLit, litAt(0, 3)) },
        { name: 'QUALITY', value: 2, check: (c) => assert.deepEqual(c.qualityLit, litAt(2, 3)) },
        { name: 'AUTOGAIN', value: true, check: (c) => assert.equal(c.autogainLit, true) },
    ];

    it('each parameter change moves its control and nothing is sent back', async () => {
        for (const change of cases) {
            await hostSets(page, change.name, change.value);
            change.check(await readControls(page));
        }
        await hostSets(page, 'AUTOGAIN', false);
        assert.equal((await readControls(page)).autogainLit, false);
        assert.deepEqual(await sentMessages(page), []);
    });
});

describe('intensity knob', () => {
    // The library snaps to the float interval of 0.1 that the attachment announced,
    // so values carry float noise: compare them to a thousandth.
    const sentIntensities = async () => (await sentOn(page, 'INTENSITY')).map((p) => {
        assert.equal(p.eventType, 'valueChanged');
        return Math.round(p.value * 1000) / 1000;
    });

    it('a drag of 200 px upward from 0 reaches 100 and stops there; the knob turns on the echo', async () => {
        await hostSets(page, 'INTENSITY', 0);
        const knob = await centreOf('#intensityKnob');
        const startY = knob.y + 40;

        await page.mouse.move(knob.x, startY);
        await page.mouse.down();
        await page.mouse.move(knob.x, startY - 200, { steps: 20 });
        let values = await sentIntensities();
        assert.equal(values.length, 20);
        assert.ok(values.every((v, i) => i === 0 || v > values[i - 1]), 'rises with every step up');
        assertClose(values.at(-1), 100, 1e-4, 'value after 200 px');

        await page.mouse.move(knob.x, startY - 240, { steps: 4 });
        values = await sentIntensities();
        assert.deepEqual(values.slice(-4), [100, 100, 100, 100], 'clamped at the top');

        // Sideways: the unchanged value goes out again.
        await clearSent(page);
        await page.mouse.move(knob.x + 60, startY - 240, { steps: 3 });
        assert.deepEqual(await sentIntensities(), [100, 100, 100]);

        const dragged = await readControls(page);
        assert.equal(dragged.knobAngle, -135, 'no turn before the echo');
        assertClose(dragged.pictureOpacity, 0.2, 1e-9, 'no fade before the echo');

        await hostSets(page, 'INTENSITY', 100);
        const echoed = await readControls(page);
        assertClose(echoed.knobAngle, 135, 1e-9, 'knob angle after the echo');
        assertClose(echoed.pictureOpacity, 1, 1e-9, 'picture opacity after the echo');

        // Downward, the pointer well outside the knob: down to 0 and no further.
        await clearSent(page);
        await page.mouse.move(knob.x + 60, startY + 10, { steps: 25 });
        values = await sentIntensities();
        assert.equal(values.at(-1), 0);
        assert.ok(values.every((v) => v >= 0 && v <= 100));

        await page.mouse.up();
        await clearSent(page);
        await page.mouse.move(knob.x, startY - 100, { steps: 5 });
        assert.deepEqual(await sentIntensities(), [], 'the release ended the drag');
    });

    it('each step adds to the value last sent or echoed', async () => {
        await hostSets(page, 'INTENSITY', 0);
        const knob = await centreOf('#intensityKnob');
        await page.mouse.move(knob.x, knob.y);
        await page.mouse.down();
        await page.mouse.move(knob.x, knob.y - 20);
        assert.deepEqual(await sentIntensities(), [10]);

        // An echo of an older value arrives mid-drag: it turns the knob and is the new base.
        await hostSets(page, 'INTENSITY', 5);
        assertClose((await readControls(page)).knobAngle, -135 + 270 * 0.05, 1e-6, 'knob angle');
        await page.mouse.move(knob.x, knob.y - 40);
        const values = await sentIntensities();
        assertClose(values.at(-1), 15, 1e-4, 'step after the echo');
        await page.mouse.up();
    });

    for (const button of ['right', 'middle']) {
        it(`the ${button} button drags as well and its release ends the drag`, async () => {
            await hostSets(page, 'INTENSITY', 0);
            const knob = await centreOf('#intensityKnob');
            await page.mouse.move(knob.x, knob.y);
            await page.mouse.down({ button });
            await page.mouse.move(knob.x, knob.y - 40);
            assert.deepEqual(await sentIntensities(), [20]);
            await page.mouse.up({ button });
            await page.mouse.move(knob.x, knob.y - 80);
            assert.deepEqual(await sentIntensities(), [20]);
        });
    }

    it('the wheel, a double click and the keyboard do nothing', async () => {
        const knob = await centreOf('#intensityKnob');
        await page.mouse.move(knob.x, knob.y);
        await page.mouse.wheel(0, -200);
        await page.mouse.dblclick(knob.x, knob.y);
        await page.keyboard.press('ArrowUp');
        await page.keyboard.press('PageUp');
        await page.mouse.move(knob.x, knob.y - 50);
        assert.deepEqual(await sentIntensities(), []);
        assertClose((await readControls(page)).knobAngle, 0, 1e-9, 'knob angle');
    });
});
