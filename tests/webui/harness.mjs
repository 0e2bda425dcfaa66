// Browser session for the page tests: a static server on 127.0.0.1, headless
// Debian Chromium with a throw-away profile, and helpers to read the page.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { startServer, juceTreeFromEnvironment } from './server.mjs';
import { installFakeBackend } from './backend.mjs';

const chromiumArgs = [
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];

export const editorSize = { width: 600, height: 450 };

export async function openSession({ pictures = true } = {}) {
    const juceDir = juceTreeFromEnvironment();
    const cleanups = [];
    const close = async () => {
        while (cleanups.length > 0) {
            const step = cleanups.pop();
            try {
                await step();
            } catch {
                // Keep tearing down what is left.
            }
        }
    };

    try {
        const server = await startServer({ juceDir, pictures });
        cleanups.push(() => server.close());

        const profileDir = await fs.mkdtemp(path.join(os.tmpdir(), 'vardelle-webui-'));
        cleanups.push(() => fs.rm(profileDir, { recursive: true, force: true }));

        const context = await chromium.launchPersistentContext(profileDir, {
            executablePath: process.env.VARDELLE_CHROMIUM || '/usr/bin/chromium',
            headless: true,
            args: chromiumArgs,
            viewport: editorSize,
        });
        cleanups.push(() => context.close());

        // Opens the page as the web view does; withBridge: false runs it the way a
        // plain browser would, with no native side at all.
        const openPage = async ({ withBridge = true, viewport = editorSize } = {}) => {
            const page = await context.newPage();
            await page.setViewportSize(viewport);
            const errors = [];
            page.on('pageerror', (error) => errors.push(error));
            if (withBridge)
                await installFakeBackend(page);
            await page.goto(`${server.origin}/`);
            // The needles get their inline transform in the module's last step.
            await page.waitForFunction(() => document.getElementById('outputNeedle').style.transform !== '');
            page.errors = errors;
            return page;
        };

        return { server, context, openPage, close };
    } catch (error) {
        await close();
        throw error;
    }
}

export function rotationOf(transform) {
    const match = /rotate\(([^)]+)deg\)/.exec(transform);
    if (!match)
        throw new Error(`no rotation in "${transform}"`);
    return Number(match[1]);
}

// A snapshot of everything the script drives.
export async function readControls(page) {
    const state = await page.evaluate(() => {
        const byId = (id) => document.getElementById(id);
        const lit = (selector) => [...document.querySelectorAll(selector)].map((b) => b.classList.contains('active'));
        return {
            knobTransform: byId('intensityKnob').style.transform,
            pictureSrc: byId('snakeImage').getAttribute('src'),
            pictureOpacity: Number(byId('snakeImage').style.opacity),
            modelLit: lit('.model-button'),
            qualityLit: lit('.quality-button'),
            autogainLit: byId('autogainToggle').classList.contains('active'),
            inputNeedle: byId('inputNeedle').style.transform,
            outputNeedle: byId('outputNeedle').style.transform,
            inputColours: byId('inputNeedle').style.backgroundImage,
            outputColours: byId('outputNeedle').style.backgroundImage,
        };
    });
    return { ...state, knobAngle: rotationOf(state.knobTransform) };
}

export const litAt = (index, count) => Array.from({ length: count }, (_, i) => i === index);

export const pictureOf = [
    'img/snake_archiveplate_0068.png',
    'img/snake_archiveplate_0070.png',
    'img/snake_NA_0145.png',
    'img/snake_fieldatlas_0145.png',
];

export function assertClose(actual, expected, tolerance, message) {
    if (!(Math.abs(actual - expected) <= tolerance))
        throw new Error(`${message}: expected ${expected} (within ${tolerance}), got ${actual}`);
}

// The two colour stops of a needle's inline gradient, as [r, g, b] triples.
export function gradientStops(backgroundImage) {
    return [...backgroundImage.matchAll(/rgb\((\d+),\s*(\d+),\s*(\d+)\)/g)].map((m) => m.slice(1, 4).map(Number));
}
