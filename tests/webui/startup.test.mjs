// Start-up of the page: what it shows before the attachments answer, what it
// shows once they have, and how it behaves with no native bridge at all.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, readControls, litAt, pictureOf, assertClose, gradientStops } from './harness.mjs';
import {
    answerInitialUpdates, defaultValues, sentMessages, sliderNames, toggleNames, eventIdOf,
} from './backend.mjs';

const restGreen = [[34, 139, 34], [27, 111, 27]];

function assertStartupVisuals(controls) {
    assert.equal(controls.knobAngle, -135);
    assert.deepEqual(controls.modelLit, litAt(0, 4));
    assert.deepEqual(controls.qualityLit, litAt(0, 3), 'LOW is lit until QUALITY arrives, not the MID of the markup');
    assert.equal(controls.autogainLit, false);
    assert.equal(controls.pictureSrc, pictureOf[0]);
    assertClose(controls.pictureOpacity, 0.2, 1e-9, 'picture opacity');
    for (const needle of [controls.inputNeedle, controls.outputNeedle])
        assert.equal(needle, 'translateX(-50%) rotate(-45deg)');
    assert.deepEqual(gradientStops(controls.inputColours), restGreen);
    assert.deepEqual(gradientStops(controls.outputColours), restGreen);
}

let session;
before(async () => { session = await openSession(); });
after(async () => { await session?.close(); });

describe('page start-up', () => {
    it('shows the state objects defaults and asks each relay for its first update', async () => {
        const page = await session.openPage();
        assertStartupVisuals(await readControls(page));

        const sent = await sentMessages(page);
        assert.deepEqual(sent, [...sliderNames, ...toggleNames].map((name) => ({
            eventId: eventIdOf(name), payload: { eventType: 'requestInitialUpdate' },
        })));
        assert.deepEqual(page.errors, []);
        await page.close();
    });

    const answers = [
        {
            name: 'parameter defaults',
            values: defaultValues,
            knobAngle: 0, opacity: 0.6, model: 0, quality: 1, autogain: false,
        },
        {
            name: 'a saved project',
            values: { INTENSITY: 100, MODEL: 2, QUALITY: 2, AUTOGAIN: true },
            knobAngle: 135, opacity: 1, model: 2, quality: 2, autogain: true,
        },
        {
            name: 'intensity off, DIODE, LOW',
            values: { INTENSITY: 0, MODEL: 3, QUALITY: 0, AUTOGAIN: false },
            knobAngle: -135, opacity: 0.2, model: 3, quality: 0, autogain: false,
        },
    ];

    for (const answer of answers) {
        it(`follows the attachments' answers: ${answer.name}`, async () => {
            const page = await session.openPage();
            await answerInitialUpdates(page, answer.values);
            const controls = await readControls(page);
            assertClose(controls.knobAngle, answer.knobAngle, 1e-6, 'knob angle');
            assertClose(controls.pictureOpacity, answer.opacity, 1e-6, 'picture opacity');
            assert.deepEqual(controls.modelLit, litAt(answer.model, 4));
            assert.equal(controls.pictureSrc, pictureOf[answer.model]);
            assert.deepEqual(controls.qualityLit, litAt(answer.quality, 3));
            assert.equal(controls.autogainLit, answer.autogain);

            // Answers are only displayed; nothing goes back to the native side.
            assert.equal((await sentMessages(page)).length, 4);
            assert.deepEqual(page.errors, []);
            await page.close();
        });
    }
});

describe('page without the native bridge', () => {
    it('keeps its start-up visuals, lights clicked buttons and never turns the knob', async () => {
        const page = await session.openPage({ withBridge: false });
        assertStartupVisuals(await readControls(page));

        await page.click('.model-button:nth-child(3)');
        await page.click('.quality-button:nth-child(3)');
        await page.click('#autogainToggle');

        await page.mouse.move(220, 260);
        await page.mouse.down();
        await page.mouse.move(220, 160, { steps: 10 });
        await page.mouse.up();
        // Let a few display frames pass: the needles have nothing to move to.
        await page.evaluate(() => new Promise((resolve) => {
            let frames = 10;
            const tick = () => (--frames === 0 ? resolve() : requestAnimationFrame(tick));
            requestAnimationFrame(tick);
        }));

        const controls = await readControls(page);
        assert.deepEqual(controls.modelLit, litAt(2, 4));
        assert.deepEqual(controls.qualityLit, litAt(2, 3));
        assert.equal(controls.autogainLit, true);
        assert.equal(controls.knobAngle, -135);
        assert.equal(controls.pictureSrc, pictureOf[0]);
        assertClose(controls.pictureOpacity, 0.2, 1e-9, 'picture opacity');
        assert.equal(controls.inputNeedle, 'translateX(-50%) rotate(-45deg)');
        assert.equal(controls.outputNeedle, 'translateX(-50%) rotate(-45deg)');

        // The drag still went into the library's state, just nowhere else.
        const stored = await page.evaluate(async () => {
            const { getSliderState } = await import('./js/juce/index.js');
            return getSliderState('INTENSITY').getNormalisedValue();
        });
        assertClose(stored, 0.5, 1e-9, 'intensity stored by the drag');
        assert.deepEqual(page.errors, []);
        await page.close();
    });
});
