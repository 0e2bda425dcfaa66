// The needle meters driven by the "inputLevel" and "outputLevel" events.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSession, rotationOf, assertClose, gradientStops } from './harness.mjs';
import { deliver } from './backend.mjs';

let session;
let page;
before(async () => {
    session = await openSession();
    page = await session.openPage();
});
after(async () => { await session?.close(); });

async function needle(id) {
    const { transform, colours } = await page.evaluate((needleId) => {
        const element = document.getElementById(needleId);
        return { transform: element.style.transform, colours: element.style.backgroundImage };
    }, id);
    assert.match(transform, /^translateX\(-50%\) rotate\([^)]+deg\)$/);
    return { angle: rotationOf(transform), colours: gradientStops(colours) };
}

// Waits until both needles rest within a thousandth of a degree of their targets.
async function settle(inputAngle, outputAngle) {
    await page.waitForFunction(([a, b]) => {
        const angle = (id) => Number(/rotate\(([^)]+)deg\)/.exec(document.getElementById(id).style.transform)[1]);
        return Math.abs(angle('inputNeedle') - a) < 1e-3 && Math.abs(angle('outputNeedle') - b) < 1e-3;
    }, [inputAngle, outputAngle], { timeout: 10000 });
}

// Delivers a level, lets the page run exactly `frames` display frames, and
// returns the angle the input needle shows then. The page's frame callback was
// queued before ours, so each of our frames follows exactly one of its steps.
async function angleAfterFrames(db, frames) {
    const transform = await page.evaluate(([level, count]) => new Promise((resolve) => {
        window.__JUCE__.backend.emitByBackend('inputLevel', JSON.stringify(level));
        let left = count;
        const tick = () => {
            if (--left === 0)
                resolve(document.getElementById('inputNeedle').style.transform);
            else
                requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    }), [db, frames]);
    return rotationOf(transform);
}

describe('needle meters', () => {
    const cases = [
        { db: 3, angle: 45, top: [255, 50, 50], bottom: [204, 40, 40] },
        { db: -100, angle: -45, top: [34, 139, 34], bottom: [27, 111, 27] },
        { db: 0, angle: 33.26, top: [226, 62, 48], bottom: [180, 49, 38] },
        { db: -20, angle: -45, top: [34, 139, 34], bottom: [27, 111, 27] },
        { db: -3, angle: 21.52, top: [197, 73, 46], bottom: [157, 58, 36] },
        { db: -10, angle: -5.87, top: [130, 100, 41], bottom: [104, 80, 32] },
        { db: 12, angle: 45, top: [255, 50, 50], bottom: [204, 40, 40] },
        { db: null, angle: 33.26, top: [226, 62, 48], bottom: [180, 49, 38], name: 'null (not a finite level)' },
    ];
    // Where a needle comes to rest, unrounded, to know when it has settled.
    const restAngle = (db) => -45 + 90 * Math.min(1, Math.max(0, ((db ?? 0) + 20) / 23));

    it('settles each level at its angle and colour, the two meters independently', async () => {
        for (let i = 0; i < cases.length; i++) {
            // The output meter gets the cases in the opposite order at the same time.
            const input = cases[i];
            const output = cases[cases.length - 1 - i];
            await deliver(page, 'inputLevel', input.db);
            await deliver(page, 'outputLevel', output.db);
            await settle(restAngle(input.db), restAngle(output.db));

            for (const [id, expected] of [['inputNeedle', input], ['outputNeedle', output]]) {
                const label = `${id} at ${expected.name ?? `${expected.db} dB`}`;
                const shown = await needle(id);
                assertClose(shown.angle, expected.angle, 0.005, `${label}: angle`);
                assert.deepEqual(shown.colours, [expected.top, expected.bottom], `${label}: colours`);
            }
        }
    });

    it('rises faster than it falls', async () => {
        await deliver(page, 'inputLevel', -100);
        await deliver(page, 'outputLevel', -100);
        await settle(-45, -45);

        const rise = await angleAfterFrames(3, 3);
        await settle(45, -45);
        const fall = await angleAfterFrames(-100, 3);

        // 0.4 of the remaining distance per frame upwards, 0.15 downwards.
        assertClose(rise, 45 - 90 * 0.6 ** 3, 0.01, 'angle three frames into a rise');
        assertClose(fall, -45 + 90 * 0.85 ** 3, 0.01, 'angle three frames into a fall');
        assert.ok(rise - -45 > 45 - fall, 'a rise covers more ground than a fall in the same frames');
        assert.deepEqual(page.errors, []);
    });
});
